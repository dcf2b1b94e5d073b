// SPDX-License-Identifier: GPL-3.0-or-later
// Xtream panels' answers (player_api.php): any bytes either map to a tree or
// fail with SourceError. Input: a first byte choosing the answer (even: the
// live categories and streams, split at the first NUL; odd: the account
// check), then the answer. A tree made holds only channel records with an
// address under the account's live path and a stream id, and it survives a
// JSON save and read unchanged.
#include <QByteArray>
#include <QDateTime>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/document/emw_file_utils.h"
#include "app/document/group_titles.h"
#include "app/sources/xtream_tree.h"

using namespace vestrel;

namespace {

const std::string kPrefix = "http://panel.test:8080/live/u%20ser/p%2Fw/";

void check_level(const Map& level, int depth) {
    if (depth > 100000) std::abort();
    for (const Entry& e : level) {
        if (e.key() == kChannelsKey) {
            const List* channels = e.value.list();
            if (!channels) std::abort();
            for (const Value& c : *channels) {
                const Map* r = c.map();
                if (!r) std::abort();
                const Value* url = r->find("url");
                const Value* id = r->find(kXtreamStreamIdKey);
                if (!url || !url->is_string() || url->str().substr(0, kPrefix.size()) != kPrefix) std::abort();
                if (!id || !id->is_number() || !id->number_is_integer()) std::abort();
            }
        } else if (const Map* group = e.value.map()) {
            check_level(*group, depth + 1);
        } else {
            std::abort();  // nothing but groups and channel lists
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] & 1) {
        try {
            const XtreamAccountInfo info =
                check_xtream_account(input, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
            const QString ext = xtream_live_extension(info.output_formats);
            if (ext != "ts" && ext != "m3u8") std::abort();
        } catch (const SourceError&) {}
        return 0;
    }
    const qsizetype split = input.indexOf('\0');
    const QByteArray categories = split < 0 ? input : input.left(split);
    const QByteArray streams = split < 0 ? QByteArray("[]") : input.mid(split + 1);
    XtreamAccount account{QUrl("http://panel.test:8080"), "u ser", "p/w"};
    MapRef tree;
    try {
        tree = xtream_live_tree(account, "ts", categories, streams);
    } catch (const SourceError&) {
        return 0;
    }
    if (!tree) std::abort();
    check_level(*tree, 0);
    const Value v(tree);
    const std::string text = to_json_text(v);
    if (parse_json_text(text) != v) std::abort();
    return 0;
}
