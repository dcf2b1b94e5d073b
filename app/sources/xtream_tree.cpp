// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sources/xtream_tree.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/document/file_options.h"
#include "app/document/group_titles.h"
#include "app/document/m3u_reader.h"

namespace vestrel {

namespace {

// Turns the text a panel sends back into the account facts or into a tree of groups holding
// channel records. Account checking and tree building both go through the same JSON parser, and
// both lean on shared converters that bring numbers, booleans and strings to one text form, so an
// id compares equal however it was written. For a tree, the categories are all registered first,
// then given their groups, and only then are the streams filed into them, since a parent may be
// listed after its child. Answers that cannot be used end in a thrown SourceError rather than a
// partial result.
QJsonDocument parse_answer(const QByteArray& answer, const char* what) {
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError) {
        if (answer.trimmed().isEmpty()) throw SourceError(std::string("the panel answered ") + what + " with nothing");
        throw SourceError(std::string("the panel's answer to ") + what + " is not JSON (" +
                          error.errorString().toStdString() + " at offset " + std::to_string(error.offset) + ")");
    }
    return doc;
}

// A list answer; panels answer an empty list as [] or, some, as {} or null.
QJsonArray list_answer(const QByteArray& answer, const char* what) {
    // Checked ahead of the parser because QJsonDocument takes only an array or an object at the
    // top level: a bare null would come back as a parse error.
    if (answer.trimmed() == "null") return {};
    const QJsonDocument doc = parse_answer(answer, what);
    if (doc.isArray()) return doc.array();
    if (doc.isNull() || (doc.isObject() && doc.object().isEmpty())) return {};
    if (doc.isObject()) {
        // A few panels key the list by id.
        QJsonArray out;
        // Only members that are objects count as entries, and their keys are dropped. An object
        // without one, such as {"error":"x"}, falls through to the throw below.
        const QJsonObject o = doc.object();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (it.value().isObject()) out.append(it.value());
        if (!out.isEmpty()) return out;
    }
    throw SourceError(std::string("the panel's answer to ") + what + " is not a list");
}

// A category id or parent id; "", 0 and null mean none.
QString id_text(const QJsonValue& v) {
    // Going through text makes 7, "7" and " 7 " the same id, which the lookup of parents and of
    // stream categories relies on.
    QString s = xtream_text(v).trimmed();
    return s == "0" || s.compare("null", Qt::CaseInsensitive) == 0 ? QString() : s;
}

// Never returns an empty name: a nameless category with id 7 becomes "Category 7", so it still has
// a key to stand under in its parent.
std::string group_name(QString name, const QString& id) {
    name = name.trimmed();
    if (name.isEmpty()) name = "Category " + id;
    return name.toStdString();
}

// Groups nest by parent_id down to this depth (the root's groups are at 1);
// a deeper category is put beside its parent. Panels nest two or three
// levels; a chain without end (or a cycle) is the panel's error, and must
// neither make a tree the files cannot hold nor titles of every name above.
constexpr int kMaxCategoryDepth = 32;

// One category as the panel lists it, plus where its group ended up. The two Map pointers do not
// own anything; they point into the tree held by root_. Everything from level down is filled by
// level_of and make_level and means nothing while level is null.
struct Category {
    std::string name;
    QString parent;
    Map* level = nullptr;         // made when first needed
    Map* parent_level = nullptr;  // where level is
    std::string parent_title;     // the title of parent_level's group ("" at the root)
    int depth = 0;                // of level: 1 at the root
    std::string title;            // the names from the root down, joined by "/"
    std::uint64_t walk = 0;       // the walk up the parent_id chain that met it last
};

// Places categories into the tree by parent id. Register all of them before asking for a level: a
// parent not yet known counts as absent, and its child would then be fixed at the root for good.
// Category pointers handed out stay valid as more are added, because unordered_map does not move
// its elements.
class TreeOfCategories {
public:
    explicit TreeOfCategories(MapRef root) : root_(std::move(root)) {}

    void add_category(const QString& id, std::string name, QString parent) {
        if (categories_.count(id)) return;  // the first of a repeated id
        order_.push_back(id);
        Category c;
        c.name = std::move(name);
        c.parent = std::move(parent);
        categories_.emplace(id, std::move(c));
    }

    // The groups in the panel's order, empty ones included.
    void make_all() {
        // Cheap even for long chains: one call makes the groups of all the ancestors it passes,
        // and later calls for those return at once.
        for (const QString& id : order_) level_of(id);
    }

    Category* find(const QString& id) {
        auto it = categories_.find(id);
        return it == categories_.end() ? nullptr : &it->second;
    }

    // Walks up the parent_id chain (no recursion: chains may be as long as
    // the panel's list) to the first category that has its group, the root,
    // or a category met before on this walk (a cycle, cut there), then makes
    // the groups on the way back down.
    Map* level_of(const QString& id) {
        // The id must be registered, as at() throws otherwise; callers take it from order_ or
        // check it with find first.
        Category* start = &categories_.at(id);
        if (start->level) return start->level;
        // A fresh number per walk saves clearing marks between walks. Counting starts at 1, so the
        // initial 0 in a category never looks like a visit.
        const std::uint64_t walk = ++walks_;
        std::vector<Category*> chain{start};
        start->walk = walk;
        Category* above = nullptr;  // the made category the chain hangs from; none: the root
        for (Category* c = start;;) {
            Category* p = c->parent.isEmpty() ? nullptr : find(c->parent);
            // Three ways to end at the root: no known parent, a category that is its own parent,
            // or a cycle. With A under B and B under A, a walk from A collects A, B and stops on
            // meeting A again; B then goes to the root and A inside it.
            if (!p || p == c || p->walk == walk) break;
            if (p->level) {
                above = p;
                break;
            }
            p->walk = walk;
            chain.push_back(p);
            c = p;
        }
        // Runs from the topmost category down, since each one needs the level, title and depth of
        // the one above it to be set already.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            Category& c = **it;
            if (!above) {
                c.parent_level = root_.get();
                c.depth = 1;
            } else if (above->depth < kMaxCategoryDepth) {
                c.parent_level = above->level;
                c.parent_title = above->title;
                c.depth = above->depth + 1;
            } else {
                // At the limit the category shares its parent's surroundings instead of going
                // inside: in a chain of 34, numbers 33 and 34 both land next to number 32, at
                // depth 32.
                c.parent_level = above->parent_level;
                c.parent_title = above->parent_title;
                c.depth = above->depth;
            }
            make_level(c);
            above = &c;
        }
        return start->level;
    }

    List* channels_of(Map* level) {
        Value* chans = level->find(kChannelsKey);
        // A missing entry, or one of another kind, is replaced by an empty list, so the caller
        // always gets a list to append to.
        if (!chans || !chans->is_list()) {
            level->set(kChannelsKey, Value::new_list());
            chans = level->find(kChannelsKey);
        }
        return chans->list();
    }

private:
    void make_level(Category& c) {
        Map* parent_level = c.parent_level;
        std::string key = c.name;
        // These names would collide with the tree's own entries. The channels key is reserved in
        // every group, the header and source keys only at the root, so a nested category may keep
        // those two.
        if (key == kChannelsKey) key = kEscapedChannelsGroup;
        if (parent_level == root_.get() && key == kM3uHeaderKey) key = kEscapedHeaderGroup;
        if (parent_level == root_.get() && key == kSourceKey) key = kEscapedSourceGroup;
        Value* child = parent_level->find(key);
        // Siblings of the same name share one group: if ids 1 and 2 are both "News" under the same
        // parent, the second finds the map of the first and their streams end up in one list.
        if (!child || !child->is_map()) {
            MapRef g = Map::make();
            g->set(kChannelsKey, Value::new_list());
            parent_level->set(key, Value(g));
            child = parent_level->find(key);
        }
        c.level = child->map();
        // Built from the panel's name, not from the key, so a replaced key does not show in the
        // title. "UK" under "Sports" gives "Sports/UK".
        c.title = c.parent_title.empty() ? c.name : c.parent_title + "/" + c.name;
    }

    MapRef root_;
    std::uint64_t walks_ = 0;
    std::vector<QString> order_;
    std::unordered_map<QString, Category> categories_;
};

}  // namespace

QString xtream_text(const QJsonValue& v) {
    // Missing values, null, arrays and objects all fall to the default and give an empty string,
    // so callers can read a field without testing for it first.
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers within qint64 as integers; the range is checked
        // first, as converting a larger one is undefined.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d))
            return QString::number(qint64(d));
        // Seventeen significant digits are enough to tell any two doubles apart.
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool: return v.toBool() ? "1" : "0";
    default: return {};
    }
}

bool xtream_flag(const QJsonValue& v) {
    // Goes through the text form, so 1, "1", true and "True" agree. Anything else, including 2 or
    // a missing value, is no.
    const QString s = xtream_text(v).trimmed().toLower();
    return s == "1" || s == "true" || s == "yes";
}

XtreamAccountInfo check_xtream_account(const QByteArray& answer, const QDateTime& now) {
    if (answer.trimmed().isEmpty())
        throw SourceError("the panel refused the account (an empty answer): the user name or password is wrong");
    const QJsonDocument doc = parse_answer(answer, "the account check");
    const QJsonObject user = doc.object().value("user_info").toObject();
    // An array or an answer without user_info also arrives here, as an empty object, and is
    // treated as a refusal.
    if (!doc.isObject() || user.isEmpty())
        throw SourceError("the panel refused the account: the user name or password is wrong");
    const QString message = xtream_text(user.value("message")).trimmed();
    const std::string said = message.isEmpty() ? std::string() : " (the panel says: \"" + message.toStdString() + "\")";
    if (!xtream_flag(user.value("auth")))
        throw SourceError("the panel refused the account: the user name or password is wrong" + said);
    XtreamAccountInfo info;
    info.status = xtream_text(user.value("status")).trimmed();
    const QString exp = xtream_text(user.value("exp_date")).trimmed();
    bool number = false;
    const qint64 secs = exp.toLongLong(&number);
    // 0, "", null and text that is not a number leave expiry unset, which means the account does
    // not run out.
    if (number && secs > 0) info.expiry = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    // A panel that sends no status is taken as active; the auth flag has already been checked by
    // then.
    const bool active = info.status.isEmpty() || info.status.compare("Active", Qt::CaseInsensitive) == 0;
    // Tested before the status so that an account marked "Expired" is reported with its date when
    // there is one. An expiry equal to now still passes.
    if (info.expiry && *info.expiry < now)
        throw SourceError("the account expired on " + info.expiry->toString("yyyy-MM-dd").toStdString() + said);
    if (!active) {
        const QString s = info.status.toLower();
        throw SourceError("the account is " +
                          (s == "banned" || s == "disabled" || s == "expired"
                               ? s.toStdString()
                               : "not active (status \"" + info.status.toStdString() + "\")") +
                          said);
    }
    const QJsonValue formats = user.value("allowed_output_formats");
    // The formats come either as an array or as one comma-separated string. Pieces of the string
    // keep their spaces here; xtream_live_extension trims them when comparing.
    if (formats.isArray())
        for (const QJsonValue& f : formats.toArray()) info.output_formats << xtream_text(f).trimmed();
    else if (formats.isString()) info.output_formats = formats.toString().split(',', Qt::SkipEmptyParts);
    return info;
}

QString xtream_live_extension(const QStringList& output_formats) {
    if (output_formats.isEmpty()) return "ts";
    for (const QString& f : output_formats)
        if (f.trimmed().compare("ts", Qt::CaseInsensitive) == 0 ||
            f.trimmed().compare("mpegts", Qt::CaseInsensitive) == 0)
            return "ts";
    // Reached whenever formats are named but neither "ts" nor "mpegts" is among them, so a list of
    // just "rtmp" also gives "m3u8".
    return "m3u8";
}

MapRef xtream_live_tree(const XtreamAccount& account, const QString& extension, const QByteArray& categories,
                        const QByteArray& streams) {
    MapRef root = Map::make();
    TreeOfCategories tree(root);
    for (const QJsonValue& v : list_answer(categories, "get_live_categories")) {
        const QJsonObject c = v.toObject();
        const QString id = id_text(c.value("category_id"));
        // Without an id no stream could refer to the category, and an empty id means "none"
        // elsewhere.
        if (id.isEmpty()) continue;
        tree.add_category(id, group_name(xtream_text(c.value("category_name")), id), id_text(c.value("parent_id")));
    }
    tree.make_all();

    QString server = account.server.toString(QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
    // User and password are percent-encoded so that each stays a single path segment: a "/" in a
    // password becomes %2F. Stream 12 of user u with password p ends in /live/u/p/12.ts.
    const QString prefix = server + "/live/" + QString::fromUtf8(QUrl::toPercentEncoding(account.user)) + "/" +
                           QString::fromUtf8(QUrl::toPercentEncoding(account.password)) + "/";
    const QString ext = "." + extension;
    const Key name{"name"}, group_title{"group-title"}, url{"url"}, tvg_id{"tvg-id"}, tvg_name{"tvg-name"},
        tvg_logo{"tvg-logo"}, tvg_shift{"tvg-shift"}, tvg_url{"tvg-url"}, radio{"radio"}, catchup{"catchup"},
        catchup_source{"catchup-source"}, catchup_days{"catchup-days"}, tvg_chno{"tvg-chno"},
        stream_id{kXtreamStreamIdKey};
    // Looked up on first need, so the root gets a channel list from here only when some stream has
    // no known category.
    List* root_channels = nullptr;
    for (const QJsonValue& v : list_answer(streams, "get_live_streams")) {
        const QJsonObject s = v.toObject();
        bool is_number = false;
        const qint64 id = xtream_text(s.value("stream_id")).trimmed().toLongLong(&is_number);
        if (!is_number) continue;  // no address can be made for it
        QString category = id_text(s.value("category_id"));
        // The list of ids is a fallback for an empty category_id, and only its first entry counts:
        // a stream is filed once, not under each category.
        if (category.isEmpty() && s.value("category_ids").isArray() && !s.value("category_ids").toArray().isEmpty())
            category = id_text(s.value("category_ids").toArray().first());
        Map* level = nullptr;
        std::string title;
        if (Category* c = category.isEmpty() ? nullptr : tree.find(category)) {
            // The groups exist since make_all, so this is just a lookup. The title is read after
            // it because making the level is what sets the title.
            level = tree.level_of(category);
            title = c->title;
        }
        List* channels;
        if (level) {
            channels = tree.channels_of(level);
        } else {
            if (!root_channels) root_channels = tree.channels_of(root.get());
            channels = root_channels;
        }
        const std::string channel_name = xtream_text(s.value("name")).trimmed().toStdString();
        const bool archive = xtream_flag(s.value("tv_archive"));
        // The duration is kept only with an archive: tv_archive 1 and duration 3 give catchup "xc"
        // and 3 days, while tv_archive 0 leaves both empty whatever the duration says.
        const std::string days = archive ? xtream_text(s.value("tv_archive_duration")).trimmed().toStdString() : "";
        const std::string number = xtream_text(s.value("num")).trimmed().toStdString();
        MapRef r = Map::make();
        r->append_new(name, Value(channel_name));
        r->append_new(group_title, Value(title));
        r->append_new(url, Value((prefix + QString::number(id) + ext).toStdString()));
        r->append_new(tvg_id, Value(xtream_text(s.value("epg_channel_id")).trimmed().toStdString()));
        r->append_new(tvg_name, Value(channel_name));
        r->append_new(tvg_logo, Value(xtream_text(s.value("stream_icon")).trimmed().toStdString()));
        // Fields the panel does not supply are still written, as empty text, so the records have
        // the same fields apart from the channel number, which is left out when empty.
        r->append_new(tvg_shift, Value(""));
        r->append_new(tvg_url, Value(""));
        r->append_new(radio, Value(""));
        r->append_new(catchup, Value(archive ? "xc" : ""));
        r->append_new(catchup_source, Value(""));
        r->append_new(catchup_days, Value(days));
        if (!number.empty()) r->append_new(tvg_chno, Value(number));
        r->append_new(stream_id, Value::integer(id));
        channels->push_back(Value(r));
    }
    return root;
}

}  // namespace vestrel
