// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/guides/guide_match.h"

#include "app/document/file_options.h"
#include "app/document/group_titles.h"
#include "app/document/m3u_reader.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_map>

namespace vestrel {

// Resolves a playlist's channels against an ordered set of guides and proposes ids for channels by
// name. Id lookups go through GuideSet::match, whose result points into a held guide without
// keeping it alive. Time shifts come from the channel record and fall back to the one header_shift
// reads from the root. Coverage is counted over the flat list that playlist_channels builds, while
// no_guide_rows walks the tree itself so that its marks line up with the rows of one level.
// propose_tvg_ids puts both sides through normalize_channel_name and compares only the resulting
// keys.
void GuideSet::put(LoadedGuide g) {
    for (LoadedGuide& have : guides_)
        if (have.location == g.location) {
            // Replacing in place keeps the guide's position, and with it its rank in match, which
            // prefers earlier guides.
            have = std::move(g);
            return;
        }
    guides_.push_back(std::move(g));
}

GuideMatch GuideSet::match(std::string_view tvg_id) const {
    GuideMatch m;
    // The default result has exact set to true, so exact means something only when channel is not
    // null.
    if (tvg_id.empty()) return m;
    for (const LoadedGuide& g : guides_)
        if (const GuideChannel* c = g.guide->find_exact(tvg_id)) return {g.guide.get(), c, true};
    // Runs only after no guide had the exact id. With "bbc1.uk" in the first guide and "BBC1.uk"
    // in the second, the id "BBC1.uk" goes to the second.
    for (const LoadedGuide& g : guides_)
        if (const GuideChannel* c = g.guide->find_folded(tvg_id)) return {g.guide.get(), c, false};
    return m;
}

NowNext GuideSet::now_next(const GuideMatch& m, std::int64_t at, std::int64_t shift) {
    // Without a channel the result still carries the shift it was asked for; the other members
    // keep their defaults.
    if (!m) return {.shift = shift};
    return m.guide->now_next(*m.channel, at, shift);
}

ChannelNow channel_now(const GuideSet& guides, const Map& record, std::int64_t header_shift, std::int64_t at) {
    const Value* id = record.find("tvg-id");
    ChannelNow out;
    // A missing tvg-id, or one that is not a string, becomes an empty view, which match answers
    // with no channel.
    out.match = guides.match(id && id->is_string() ? id->str() : std::string_view());
    out.now_next = GuideSet::now_next(out.match, at, channel_shift(record, header_shift));
    return out;
}

std::optional<std::int64_t> parse_tvg_shift(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // from_chars reads a leading minus but not a plus, so the plus has to go first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Catches text that was empty, only blanks, or a lone "+".
    if (text.empty()) return std::nullopt;
    std::string t(text);
    std::replace(t.begin(), t.end(), ',', '.');  // "0,5" as some lists write it
    double hours = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), hours);
    // The end check turns away trailing text such as "2h". from_chars also reads "inf" and "nan",
    // and a NaN would pass the comparison with 24, hence isfinite. Exactly 24 hours is still
    // accepted.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(hours) || std::abs(hours) > 24)
        return std::nullopt;
    // "+0,5" has become 0.5 by now and gives 1800; "-1.5" gives -5400.
    return std::int64_t(std::llround(hours * 3600.0));
}

std::string tvg_shift_text(double hours) {
    // Rounding comes before the zero test, so 0.004 and -0.004 both give a plain "0" without a
    // sign.
    const double rounded = std::round(hours * 100.0) / 100.0;
    if (rounded == 0) return "0";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.2f", rounded);
    std::string out(buf);
    while (out.back() == '0') out.pop_back();
    // The loop above stops at the decimal point, so zeros of the whole part survive: 10 goes
    // "+10.00", "+10.", "+10", while 1.5 goes "+1.50", "+1.5".
    if (out.back() == '.') out.pop_back();
    return out;
}

std::int64_t header_shift(const Value& root) {
    const Map* m = root.map();
    const Value* h = m ? m->find(kM3uHeaderKey) : nullptr;
    if (!h || !h->is_string()) return 0;
    const std::string_view header = h->str();
    // Only the header's first line is read; without a line break find gives npos and substr takes
    // the whole text. The first tvg-shift decides, and counts as 0 when it cannot be parsed.
    for (const auto& [key, value] : line_attributes(header.substr(0, header.find('\n'))))
        if (key == "tvg-shift") return parse_tvg_shift(value).value_or(0);
    return 0;
}

std::int64_t channel_shift(const Map& record, std::int64_t header_default) {
    const Value* v = record.find("tvg-shift");
    if (!v || v->is_null()) return header_default;
    // Empty or unreadable text falls back to the header, but a written "0" is a value of its own:
    // with a header shift of 3600 such a channel gets 0.
    if (v->is_string()) return v->str().empty() ? header_default : parse_tvg_shift(v->str()).value_or(header_default);
    try {
        return std::int64_t(std::llround(v->as_double() * 3600.0));
    } catch (...) {
        // A value that as_double throws on is treated like a missing shift.
        return header_default;
    }
}

namespace {

std::string text_of(const Map& record, std::string_view key) {
    const Value* v = record.find(key);
    return v && v->is_string() ? std::string(v->str()) : std::string();
}

void take_list(const List& l, const std::string& group, std::int64_t shift, std::vector<PlaylistChannel>& out) {
    // Elements that are not maps are passed over and leave no entry in the result.
    for (const Value& v : l)
        if (const Map* ch = v.map())
            out.push_back({group, text_of(*ch, "name"), text_of(*ch, "tvg-id"), channel_shift(*ch, shift)});
}

void walk(const Map& level, const std::string& group, std::size_t depth, std::int64_t shift,
          std::vector<PlaylistChannel>& out) {
    // Bounds the recursion; maps nested deeper than this contribute no channels.
    if (depth > kMaxFileDepth) return;
    if (const Value* chs = level.find(kChannelsKey))
        if (const List* l = chs->list()) take_list(*l, group, shift, out);
    for (const Entry& e : level) {
        // The channel list was taken before the loop, so taking it here again would list its
        // channels twice. Header entries are recognised only at the root, where depth is 0.
        if (e.key().view() == kChannelsKey || is_m3u_header_entry(depth == 0, e)) continue;
        // Builds the path step by step: "UK" at the top level, then "UK/News" for a group inside
        // it.
        const std::string sub = group.empty() ? std::string(e.key().view()) : group + "/" + std::string(e.key().view());
        if (const Map* m = e.value.map()) walk(*m, sub, depth + 1, shift, out);
        else if (const List* l = e.value.list()) take_list(*l, sub, shift, out);
    }
}

bool lacks_guide(const GuideSet& guides, const Map& channel) {
    const Value* id = channel.find("tvg-id");
    return !guides.match(id && id->is_string() ? id->str() : std::string_view()).channel;
}

// Channels without a guide in a group's content (its map or bare list), at any depth.
std::size_t count_without(const GuideSet& guides, const Value& content, std::size_t depth) {
    if (depth > kMaxFileDepth) return 0;
    std::size_t n = 0;
    auto in_list = [&](const List& l) {
        for (const Value& v : l)
            if (const Map* ch = v.map(); ch && lacks_guide(guides, *ch)) ++n;
    };
    if (const List* l = content.list()) {
        in_list(*l);
    } else if (const Map* m = content.map()) {
        for (const Entry& e : *m) {
            if (is_m3u_header_entry(depth == 0, e)) continue;
            if (e.key().view() == kChannelsKey) {
                if (const List* l = e.value.list()) in_list(*l);
            } else {
                // The recursion sorts out whether the group is a map or a bare list; other values
                // add 0.
                n += count_without(guides, e.value, depth + 1);
            }
        }
    }
    return n;
}

}  // namespace

std::vector<PlaylistChannel> playlist_channels(const Value& root) {
    std::vector<PlaylistChannel> out;
    // A root that is a bare list has no header entry, so its channels start from a shift of 0.
    const std::int64_t shift = header_shift(root);
    if (const Map* m = root.map()) walk(*m, std::string(), 0, shift, out);
    else if (const List* l = root.list()) take_list(*l, std::string(), shift, out);
    return out;
}

GuideCoverage guide_coverage(const GuideSet& guides, const std::vector<PlaylistChannel>& channels) {
    GuideCoverage c;
    for (const PlaylistChannel& ch : channels) {
        ++c.channels;
        if (!ch.tvg_id.empty()) ++c.with_id;
        // Counted per channel, so two channels with the same id both count. An empty id never
        // matches, which keeps matched from exceeding with_id.
        if (guides.match(ch.tvg_id)) ++c.matched;
    }
    return c;
}

GuideCoverage guide_coverage(const GuideSet& guides, const Value& root) {
    return guide_coverage(guides, playlist_channels(root));
}

NoGuideRows no_guide_rows(const GuideSet& guides, const Value& level, bool at_root) {
    NoGuideRows out;
    // The level's true depth is not passed in, so below the root the depth limit is counted from
    // this level.
    const std::size_t depth = at_root ? 0 : 1;
    // A level that is itself a list has channels and no groups. For a map, the loop below sets
    // this when it meets the channels key.
    const List* channels = level.list();
    if (const Map* m = level.map()) {
        for (const Entry& e : *m) {
            if (e.key().view() == kChannelsKey) {
                channels = e.value.list();
                continue;
            }
            if (is_m3u_header_entry(at_root, e)) continue;
            const std::size_t n = count_without(guides, e.value, depth + 1);
            // Groups with nothing missing get a 0 instead of being left out, because callers look
            // marks up by position. Header entries were skipped before this and take no slot.
            out.groups.push_back(n ? 1 : 0);
            out.count += n;
        }
    }
    if (channels) {
        out.channels.reserve(channels->size());
        for (const Value& v : *channels) {
            const Map* ch = v.map();
            const bool without = ch && lacks_guide(guides, *ch);
            // Elements that are not maps also take a slot, with 0, so the index stays that of the
            // list.
            out.channels.push_back(without ? 1 : 0);
            if (without) ++out.count;
        }
    }
    return out;
}

namespace {

bool is_quality_word(const QString& w) {
    // Spelled in lower case because the caller passes words that are already case folded.
    static const std::set<QString> words = {"hd",   "fhd",  "uhd",  "sd",   "hq",   "4k",    "8k",    "hevc",
                                            "h264", "h265", "480p", "576p", "720p", "1080p", "1080i", "2160p"};
    return words.count(w) != 0;
}

}  // namespace

std::string normalize_channel_name(std::string_view name) {
    // Takes a bracketed tag of up to 12 characters, or two or three letters followed by ":" or
    // "|". "uk: bbc one" loses its tag, "news: one" keeps its four letters.
    static const QRegularExpression prefix(QStringLiteral(R"(^\s*(?:\[[^\]]{1,12}\]|\p{L}{2,3}\s*[:|])\s*)"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression shift(QStringLiteral(R"(\+\s*(\d+))"));
    static const QRegularExpression word(QStringLiteral(R"([\p{L}\p{N}]+)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    // Decomposition splits a letter such as "é" into "e" and a combining mark, so the loop below
    // can drop the mark and keep the letter.
    const QString decomposed =
        QString::fromUtf8(name.data(), qsizetype(name.size())).normalized(QString::NormalizationForm_KD);
    QString text;
    text.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_SpacingCombining &&
            c.category() != QChar::Mark_Enclosing)
            text += c;
    text = text.toCaseFolded();
    if (const QRegularExpressionMatch m = prefix.match(text); m.hasMatch()) text.remove(0, m.capturedLength());
    QString shifted;
    qsizetype at = 0;
    for (auto it = shift.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        shifted += text.mid(at, m.capturedStart() - at);
        // The word pattern below would lose the plus sign and turn "film4 +1" into "film41".
        // Written as a word, the shift gives "film4plus1". Going through a number also makes "+01"
        // equal to "+1".
        shifted += QStringLiteral(" plus%1 ").arg(m.captured(1).toLongLong());
        at = m.capturedEnd();
    }
    shifted += text.mid(at);
    shifted.replace(QLatin1Char('&'), QStringLiteral(" and "));
    QStringList words;
    for (auto it = word.globalMatch(shifted); it.hasNext();) words << it.next().captured();
    while (words.size() > 1 && is_quality_word(words.back())) words.removeLast();
    return words.join(QString()).toStdString();
}

std::vector<IdProposal> propose_tvg_ids(const GuideSet& guides,
                                        const std::vector<std::pair<std::string, std::string>>& names) {
    // Normalized name -> the guide ids it names, in the guides' order.
    using Table = std::unordered_map<std::string, std::vector<std::string>>;
    Table by_name, by_id;
    auto put = [](Table& t, std::string key, const std::string& id) {
        // Names with nothing left to compare must not meet under one shared empty key.
        if (key.empty()) return;
        std::vector<std::string>& ids = t[std::move(key)];
        // A channel named both "BBC One" and "BBC One HD" reaches the same key twice. Listing its
        // id once keeps a single match from looking ambiguous.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    };
    static const QRegularExpression id_suffix(QStringLiteral(R"(\.[a-z]{2,3}$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const LoadedGuide& g : guides.guides()) {
        for (const GuideChannel& c : g.guide->channels()) {
            for (const std::string& n : c.display_names) put(by_name, normalize_channel_name(n), c.id);
            QString bare = QString::fromStdString(c.id);
            bare.remove(id_suffix);
            put(by_id, normalize_channel_name(bare.toStdString()), c.id);
        }
    }
    std::vector<IdProposal> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::vector<std::string> keys;
        for (const std::string& n : {names[i].first, names[i].second})
            if (std::string k = normalize_channel_name(n); !k.empty()) keys.push_back(std::move(k));
        const std::vector<std::string>* found = nullptr;
        // Both keys are tried on the display names before either is tried on the ids, so a
        // tvg-name that fits a display name wins over a name that fits only an id.
        for (const Table* t : {&by_name, &by_id}) {
            for (const std::string& k : keys)
                if (auto it = t->find(k); it != t->end()) {
                    // The pointer stays good because neither table changes after the loop that
                    // filled them.
                    found = &it->second;
                    break;
                }
            if (found) break;
        }
        // Channels without a proposal leave no entry, which is why each proposal carries its
        // index.
        if (!found) continue;
        IdProposal p{i, *found};
        std::sort(p.ids.begin(), p.ids.end());
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace vestrel
