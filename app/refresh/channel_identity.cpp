#include "app/refresh/channel_identity.h"

#include "app/document/m3u_reader.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <vector>

namespace vestrel::refresh {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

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
    const std::string n = lowered(name);
    if (std::find(kNames.begin(), kNames.end(), n) != kNames.end()) return true;
    // Tracking and advertising arguments that players fill in per request.
    return n.starts_with("utm_") || n.starts_with("av_") || n.starts_with("ads.") || n.starts_with("x-amz-");
}

// An Xtream panel's stream address: [kind/]USER/PASS/ID[.ext] at the end of
// the path. Gives kind ("live" for the short form) and ID.
bool xtream_path(std::string_view path, std::string& kind, std::string& id) {
    std::vector<std::string_view> parts;
    for (std::size_t p = 0; p < path.size();) {
        const std::size_t slash = path.find('/', p);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > p) parts.push_back(path.substr(p, end - p));
        p = end + 1;
    }
    if (parts.size() < 3) return false;
    std::string_view last = parts.back();
    if (const std::size_t dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(0, dot);
    if (!all_digits(last)) return false;
    const std::size_t n = parts.size();
    if (n >= 4) {
        const std::string k = lowered(parts[n - 4]);
        if (k == "live" || k == "movie" || k == "series" || k == "timeshift") {
            kind = k;
            id = std::string(last);
            return true;
        }
    }
    // The short form http://host:port/USER/PASS/ID is a live stream; it
    // stands right after the host.
    if (n == 3) {
        kind = "live";
        id = std::string(last);
        return true;
    }
    return false;
}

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
    return v->number_text();
}

std::string canonical_address(std::string_view url) {
    while (!url.empty() && (url.front() == ' ' || url.front() == '\t')) url.remove_prefix(1);
    while (!url.empty() && (url.back() == ' ' || url.back() == '\t' || url.back() == '\r')) url.remove_suffix(1);
    if (url.empty()) return {};
    const SplitUrl parts = split_url(url);
    std::string out;
    std::string kind, id;
    if (xtream_path(parts.path, kind, id)) {
        out = "/" + kind + "/" + id;
    } else {
        out = std::string(parts.path);
        while (out.size() > 1 && out.back() == '/') out.pop_back();
    }
    std::vector<std::string_view> args;
    for (std::size_t p = 0; p <= parts.query.size() && !parts.query.empty();) {
        const std::size_t amp = parts.query.find('&', p);
        const std::size_t end = amp == std::string_view::npos ? parts.query.size() : amp;
        const std::string_view arg = parts.query.substr(p, end - p);
        const std::string_view name = arg.substr(0, arg.find('='));
        if (!arg.empty() && !volatile_argument(name)) args.push_back(arg);
        if (amp == std::string_view::npos) break;
        p = amp + 1;
    }
    std::sort(args.begin(), args.end());
    for (std::size_t i = 0; i < args.size(); ++i) {
        out += i ? '&' : '?';
        out += args[i];
    }
    return out;
}

std::string xtream_stream_key(const Map& record) {
    std::string_view id = field_text(record, "stream_id");
    if (!id.empty()) {
        std::string type = lowered(field_text(record, "stream_type"));
        if (type.empty() || type == "created_live" || type == "radio_streams") type = "live";
        return type + ":" + std::string(id);
    }
    std::string kind, sid;
    if (xtream_path(split_url(field_text(record, "url")).path, kind, sid)) return kind + ":" + sid;
    return {};
}

std::string explicit_unique_id(const Map& record) {
    static const std::array<std::string_view, 6> kNames = {"tvg-uid", "channel-id", "xui-id",
                                                           "uuid",    "unique-id",  "channel-uid"};
    for (std::string_view n : kNames) {
        const std::string_view v = field_text(record, n);
        if (!v.empty()) return std::string(n) + "=" + std::string(v);
    }
    // A lossless reading keeps attributes the record has no field for in the
    // line as read.
    const std::string_view line = field_text(record, "_m3u_line");
    if (line.empty()) return {};
    for (const auto& [k, v] : line_attributes(line))
        if (!v.empty() && std::find(kNames.begin(), kNames.end(), lowered(k)) != kNames.end())
            return lowered(k) + "=" + std::string(v);
    return {};
}

namespace {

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
    for (char c : inside) words += std::isalnum(static_cast<unsigned char>(c)) ? lower(c) : ' ';
    bool any = false;
    for (std::size_t p = 0; p < words.size();) {
        const std::size_t sp = words.find(' ', p);
        const std::size_t end = sp == std::string::npos ? words.size() : sp;
        if (end > p) {
            if (!quality_word(std::string_view(words).substr(p, end - p))) return false;
            any = true;
        }
        p = end + 1;
    }
    return any;
}

}  // namespace

std::string plain_name(std::string_view name) {
    // Bracketed marks first, on the text as written.
    std::string kept;
    kept.reserve(name.size());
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
        kept += c;
    }
    // Case and accents: ASCII text needs no Unicode tables.
    const bool ascii = std::all_of(kept.begin(), kept.end(), [](char c) { return (unsigned char)c < 0x80; });
    std::string folded;
    if (ascii) {
        folded = lowered(kept);
    } else {
        const QString decomposed =
            QString::fromUtf8(kept.data(), qsizetype(kept.size())).normalized(QString::NormalizationForm_KD);
        QString out;
        out.reserve(decomposed.size());
        for (QChar ch : decomposed)
            if (ch.category() != QChar::Mark_NonSpacing && ch.category() != QChar::Mark_SpacingCombining &&
                ch.category() != QChar::Mark_Enclosing)
                out += ch;
        folded = out.toCaseFolded().toStdString();
    }
    // Words: letters and digits of any script; the rest separates.
    std::vector<std::string_view> words;
    const std::string_view f = folded;
    for (std::size_t p = 0; p < f.size();) {
        std::size_t end = p;
        while (end < f.size() && ((unsigned char)f[end] >= 0x80 || std::isalnum((unsigned char)f[end]))) ++end;
        if (end > p) words.push_back(f.substr(p, end - p));
        p = end + 1;
    }
    // Quality words at the end only ("Sky Sport HD"); a name that is nothing
    // else keeps them.
    while (words.size() > 1 && quality_word(words.back())) words.pop_back();
    std::string out;
    for (std::string_view w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

std::string plain_tvg_id(std::string_view tvg_id) {
    std::string out = lowered(tvg_id);
    if (const std::size_t at = out.find('@'); at != std::string::npos) out.resize(at);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace vestrel::refresh
