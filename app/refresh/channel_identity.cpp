// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/refresh/channel_identity.h"

#include "app/document/m3u_reader.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <vector>

namespace vestrel::refresh {

namespace {

// Reduces a channel's record or address to short texts that can be compared between two fetches of
// the same list. Each key comes in two forms: the one with an out argument clears it and does the
// work, the one that returns a string makes its own buffers and calls the first. canonical_address
// and xtream_stream_key both go through split_url and xtream_path, so an address gives both the
// same kind and id. An empty result means the channel has no such key and must not be matched on
// it. lower changes ASCII letters only, so the bytes of UTF-8 text stay whole.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// False for empty text, which matters to xtream_path: a last part such as ".ts" is empty once its
// extension is cut and must not pass as an id.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Query arguments that carry who is asking or that change on every fetch:
// they say nothing about which stream it is.
bool volatile_argument(std::string_view name) {
    static const std::array<std::string_view, 34> kNames = {
        "username",    "password",        "user",    "pass",      "pwd",       "u",    "p",         "token",   "tk",
        "auth",        "auth_key",        "authkey", "key",       "session",   "sid",  "sessionid", "expires", "exp",
        "e",           "expiry",          "st",      "sig",       "signature", "hash", "md5",       "hdnts",   "hdnea",
        "wmsauthsign", "nimblesessionid", "ts",      "timestamp", "t",         "cb",   "_"};
    // Lowered on the stack: every listed name and prefix is shorter than it.
    char buf[32];
    // A longer name is cut to the buffer. The prefix tests at the end need just its front; the
    // lookup in the list is skipped for it.
    const std::size_t len = std::min(name.size(), sizeof buf);
    for (std::size_t i = 0; i < len; ++i) buf[i] = lower(name[i]);
    const std::string_view n(buf, len);
    if (name.size() <= sizeof buf && std::find(kNames.begin(), kNames.end(), n) != kNames.end()) return true;
    // Tracking and advertising arguments that players fill in per request.
    return n.starts_with("utm_") || n.starts_with("av_") || n.starts_with("ads.") || n.starts_with("x-amz-");
}

// An Xtream panel's stream address: [kind/]USER/PASS/ID[.ext] at the end of
// the path. Gives kind ("live" for the short form) and ID.
bool xtream_path(std::string_view path, std::string_view& kind, std::string_view& id) {
    // The last four parts of the path, and how many there are.
    std::array<std::string_view, 4> last4;
    std::size_t n = 0;
    for (std::size_t p = 0; p < path.size();) {
        const std::size_t slash = path.find('/', p);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        // A ring of four: the fifth part overwrites slot 0, while n goes on counting. Empty parts
        // are skipped, so doubled or trailing slashes make no difference.
        if (end > p) last4[n++ % 4] = path.substr(p, end - p);
        p = end + 1;
    }
    // USER, PASS and ID are the least a stream address has; with fewer parts some slots of last4
    // would also be unset.
    if (n < 3) return false;
    // Valid for the last four parts only, since earlier ones have been overwritten.
    auto part = [&](std::size_t i) { return last4[i % 4]; };  // i counted from the first part
    std::string_view last = part(n - 1);
    if (const std::size_t dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(0, dot);
    if (!all_digits(last)) return false;
    // The kind is looked for four parts from the end, so a panel below a sub-path still fits:
    // /x/live/U/P/7.ts has n = 5, part(1) is "live" and the id is "7".
    if (n >= 4) {
        static const std::array<std::string_view, 4> kKinds = {"live", "movie", "series", "timeshift"};
        const std::string_view k = part(n - 4);
        for (std::string_view known : kKinds)
            if (k.size() == known.size() &&
                std::equal(k.begin(), k.end(), known.begin(), [](char a, char b) { return lower(a) == b; })) {
                // kind points at the lower-case constant, not at the address, so "/LIVE/..." and
                // "/live/..." give the same key. id points into path and lives only as long as
                // that text.
                kind = known;
                id = last;
                return true;
            }
    }
    // The short form http://host:port/USER/PASS/ID is a live stream; it
    // stands right after the host.
    if (n == 3) {
        kind = "live";
        id = last;
        return true;
    }
    // Four or more parts without a known kind, such as /a/b/c/5, are no stream address here;
    // canonical_address then keeps the whole path.
    return false;
}

// Both are views into the address given to split_url, so that text must outlive them.
struct SplitUrl {
    std::string_view path, query;
};

SplitUrl split_url(std::string_view url) {
    if (const std::size_t hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
    std::string_view query;
    if (const std::size_t q = url.find('?'); q != std::string_view::npos) {
        query = url.substr(q + 1);
        url = url.substr(0, q);
    }
    // Scheme, user info, host and port go: a moved host still streams the
    // same channel.
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        url = url.substr(scheme + 3);
        const std::size_t slash = url.find('/');
        url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    }
    return {url, query};
}

}  // namespace

std::string_view tier_name(Tier t) {
    switch (t) {
    case Tier::StreamId: return "stream id";
    case Tier::UniqueId: return "unique id";
    case Tier::Address: return "address";
    case Tier::TvgIdName: return "tvg-id + name";
    case Tier::Name: return "name";
    }
    return "?";
}

std::string_view field_text(const Map& record, std::string_view key) {
    const Value* v = record.find(key);
    if (!v) return {};
    if (v->is_string()) return v->str();
    // Ids may be stored as numbers as well as text; both ways give text to compare.
    return v->number_text();
}

std::string_view field_text(const Map& record, const Key& key) {
    const Value* v = record.find(key);
    if (!v) return {};
    if (v->is_string()) return v->str();
    return v->number_text();
}

void canonical_address(std::string_view url, std::string& out, KeyScratch& scratch) {
    out.clear();
    while (!url.empty() && (url.front() == ' ' || url.front() == '\t')) url.remove_prefix(1);
    while (!url.empty() && (url.back() == ' ' || url.back() == '\t' || url.back() == '\r')) url.remove_suffix(1);
    if (url.empty()) return;
    const SplitUrl parts = split_url(url);
    std::string_view kind, id;
    if (xtream_path(parts.path, kind, id)) {
        out += '/';
        out += kind;
        out += '/';
        out += id;
    } else {
        std::string_view path = parts.path;
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        out += path;
    }
    // Views into url, kept in the scratch only for the room of the vector; they mean nothing once
    // this call is over.
    std::vector<std::string_view>& args = scratch.args;
    args.clear();
    // p may equal the size after a trailing '&'; the empty argument this gives is dropped below,
    // and the missing '&' ends the loop.
    for (std::size_t p = 0; p <= parts.query.size() && !parts.query.empty();) {
        const std::size_t amp = parts.query.find('&', p);
        const std::size_t end = amp == std::string_view::npos ? parts.query.size() : amp;
        const std::string_view arg = parts.query.substr(p, end - p);
        // Without a '=' find gives npos and the whole argument is the name, so a bare "token" is
        // left out too.
        const std::string_view name = arg.substr(0, arg.find('='));
        if (!arg.empty() && !volatile_argument(name)) args.push_back(arg);
        if (amp == std::string_view::npos) break;
        p = amp + 1;
    }
    // Whole "name=value" texts are sorted, so a provider that changes the order of its arguments
    // still gives the same key.
    std::sort(args.begin(), args.end());
    for (std::size_t i = 0; i < args.size(); ++i) {
        out += i ? '&' : '?';
        out += args[i];
    }
}

std::string canonical_address(std::string_view url) {
    std::string out;
    KeyScratch scratch;
    canonical_address(url, out, scratch);
    return out;
}

namespace {

// The order of unique is a ranking: explicit_unique_id takes the first of these fields that has a
// value.
struct IdentityKeys {
    Key stream_id{"stream_id"}, stream_type{"stream_type"}, url{"url"}, m3u_line{"_m3u_line"};
    std::array<Key, 6> unique = {Key("tvg-uid"), Key("channel-id"), Key("xui-id"),
                                 Key("uuid"),    Key("unique-id"),  Key("channel-uid")};
};
const IdentityKeys& identity_keys() {
    static const IdentityKeys k;
    return k;
}

}  // namespace

// The stream_id field wins over the address. With it the type comes from stream_type, so
// "created_live" and id 1234 give "live:1234"; without it "/movie/U/P/55.mkv" gives "movie:55".
void xtream_stream_key(const Map& record, std::string& out) {
    out.clear();
    const IdentityKeys& k = identity_keys();
    const std::string_view id = field_text(record, k.stream_id);
    if (!id.empty()) {
        const std::string_view type = field_text(record, k.stream_type);
        for (char c : type) out += lower(c);
        // These types and a missing one fold into "live", the kind xtream_path gives for the short
        // form, so a record with a stream_id and one with only an address can meet on one key.
        if (out.empty() || out == "created_live" || out == "radio_streams") out = "live";
        out += ':';
        out += id;
        return;
    }
    std::string_view kind, sid;
    if (xtream_path(split_url(field_text(record, k.url)).path, kind, sid)) {
        out += kind;
        out += ':';
        out += sid;
    }
}

std::string xtream_stream_key(const Map& record) {
    std::string out;
    xtream_stream_key(record, out);
    return out;
}

// The result carries the field's name ("uuid=abc"), so equal values under two different names do
// not match each other. The value is kept as written.
void explicit_unique_id(const Map& record, std::string& out) {
    out.clear();
    const IdentityKeys& keys = identity_keys();
    for (const Key& n : keys.unique) {
        const std::string_view v = field_text(record, n);
        if (!v.empty()) {
            out += n.view();
            out += '=';
            out += v;
            return;
        }
    }
    // A lossless reading keeps attributes the record has no field for in the
    // line as read.
    const std::string_view line = field_text(record, keys.m3u_line);
    if (line.empty()) return;
    // Here the first fitting attribute in the order line_attributes gives them wins, not the
    // ranking of keys.unique.
    for (const auto& [k, v] : line_attributes(line)) {
        const std::string name = lowered(k);  // also keeps the binding out of the lambda (clang 14)
        if (!v.empty() &&
            std::any_of(keys.unique.begin(), keys.unique.end(), [&](const Key& n) { return n.view() == name; })) {
            out = name;
            out += '=';
            out += v;
            return;
        }
    }
}

std::string explicit_unique_id(const Map& record) {
    std::string out;
    explicit_unique_id(record, out);
    return out;
}

namespace {

// Expects lower-case text; the callers fold case first.
bool quality_word(std::string_view w) {
    static const std::array<std::string_view, 16> kWords = {"hd",     "fhd",    "uhd",  "sd",   "4k",   "8k",
                                                            "hq",     "lq",     "hevc", "h264", "h265", "hdr",
                                                            "fullhd", "backup", "raw",  "multi"};
    if (std::find(kWords.begin(), kWords.end(), w) != kWords.end()) return true;
    // 720p, 1080i, 2160p, 576
    if (w.size() >= 4 && (w.back() == 'p' || w.back() == 'i') && all_digits(w.substr(0, w.size() - 1))) return true;
    return false;
}

// A bracketed part that marks quality or status, not a different channel:
// "(720p)", "[Geo-blocked]", "[Not 24/7]", "(HD)", "(backup)".
bool mark_part(std::string_view inside, bool square) {
    if (square) return true;  // status marks go in square brackets
    std::string words;
    // Whatever is no letter or digit separates, so "HD/720p" is read as the two words "hd" and
    // "720p".
    for (char c : inside) words += std::isalnum(static_cast<unsigned char>(c)) ? lower(c) : ' ';
    bool any = false;
    for (std::size_t p = 0; p < words.size();) {
        const std::size_t sp = words.find(' ', p);
        const std::size_t end = sp == std::string::npos ? words.size() : sp;
        if (end > p) {
            // One other word keeps the whole bracket: "(HD)" is a mark, "(HD Kids)" is part of the
            // name.
            if (!quality_word(std::string_view(words).substr(p, end - p))) return false;
            any = true;
        }
        p = end + 1;
    }
    // An empty "()" holds no quality word and is no mark.
    return any;
}

}  // namespace

// Drops bracketed marks, folds case and accents, splits into words, cuts quality words off the end
// and joins the rest with single spaces. "Sky Sport (720p) HD" becomes "sky sport". name must not
// lie in the scratch, whose buffers are overwritten on the way.
void plain_name(std::string_view name, std::string& out, KeyScratch& scratch) {
    out.clear();
    // Bracketed marks first, on the text as written.
    std::string& kept = scratch.kept;
    kept.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '(' || c == '[') {
            const char close = c == '(' ? ')' : ']';
            const std::size_t end = name.find(close, i + 1);
            if (end != std::string_view::npos && mark_part(name.substr(i + 1, end - i - 1), c == '[')) {
                i = end;
                kept += ' ';
                continue;
            }
        }
        // A bracket that is no mark, or is never closed, is copied and later only separates words:
        // "News (Berlin)" becomes "news berlin".
        kept += c;
    }
    // Case and accents: ASCII text needs no Unicode tables.
    const bool ascii = std::all_of(kept.begin(), kept.end(), [](char c) { return (unsigned char)c < 0x80; });
    std::string& folded = scratch.folded;
    if (ascii) {
        folded.assign(kept);
        for (char& c : folded) c = lower(c);
    } else {
        // The decomposed form splits a letter from its accent, so leaving out the mark characters
        // turns "É" into "E" before case is folded.
        const QString decomposed =
            QString::fromUtf8(kept.data(), qsizetype(kept.size())).normalized(QString::NormalizationForm_KD);
        QString plain;
        plain.reserve(decomposed.size());
        for (QChar ch : decomposed)
            if (ch.category() != QChar::Mark_NonSpacing && ch.category() != QChar::Mark_SpacingCombining &&
                ch.category() != QChar::Mark_Enclosing)
                plain += ch;
        folded = plain.toCaseFolded().toStdString();
    }
    // Words: letters and digits of any script; the rest separates.
    std::vector<std::string_view>& words = scratch.words;
    words.clear();
    // The words are views into folded, which must stay unchanged until they have been joined into
    // out.
    const std::string_view f = folded;
    // Bytes from 0x80 up count as part of a word, so a multi-byte character is never split.
    for (std::size_t p = 0; p < f.size();) {
        std::size_t end = p;
        while (end < f.size() && ((unsigned char)f[end] >= 0x80 || std::isalnum((unsigned char)f[end]))) ++end;
        if (end > p) words.push_back(f.substr(p, end - p));
        p = end + 1;
    }
    // Quality words at the end only ("Sky Sport HD"); a name that is nothing
    // else keeps them.
    while (words.size() > 1 && quality_word(words.back())) words.pop_back();
    for (std::string_view w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
}

std::string plain_name(std::string_view name) {
    std::string out;
    KeyScratch scratch;
    plain_name(name, out, scratch);
    return out;
}

void plain_tvg_id(std::string_view tvg_id, std::string& out) {
    out.clear();
    for (char c : tvg_id) out += lower(c);
    // The suffix goes before the trailing spaces, so "3sat.de @SD" also ends as "3sat.de".
    if (const std::size_t at = out.find('@'); at != std::string::npos) out.resize(at);
    while (!out.empty() && out.back() == ' ') out.pop_back();
}

std::string plain_tvg_id(std::string_view tvg_id) {
    std::string out;
    plain_tvg_id(tvg_id, out);
    return out;
}

}  // namespace vestrel::refresh
