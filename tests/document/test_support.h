// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the document tests.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/document/file_errors.h"
#include "app/document/file_options.h"
#include "app/document/m3u_writer.h"
#include "app/document/output_sink.h"
#include "app/document/value.h"

namespace vestrel::test {

// The plain form, for the tests of what it reads and writes (the default
// keeps every line).
inline const FileOptions kPlain{false};

// Renders a document tree as one short string and moves raw bytes to and from disk. The rendering
// recurses through maps and lists, telling each list element where it sits so that a map there can
// be drawn as a channel record. The table below fixes which extra fields a record shows, and in
// what order.
inline const char* kRecordFields[] = {"tvg-id", "tvg-name", "tvg-logo",       "tvg-shift",   "tvg-url",
                                      "radio",  "catchup",  "catchup-source", "catchup-days"};

// A compact picture of a tree: {key:value,...}, [..], and channel records as
// name<url>@group-title;field=value for their non-empty fields.
inline std::string summary(const Value& v, bool in_list = false) {
    if (const Map* m = v.map()) {
        // The same map held as another map's value prints in braces, because in_list is then
        // false. Record keys outside the table are left out.
        if (in_list && m->contains("url") && m->contains("name")) {
            std::string s = std::string(m->get("name").str()) + "<" + std::string(m->get("url").str()) + ">";
            if (!m->get("group-title").is_empty_text()) s += "@" + std::string(m->get("group-title").str());
            for (const char* f : kRecordFields)
                if (!m->get(f).is_empty_text()) s += std::string(";") + f + "=" + std::string(m->get(f).str());
            return s;
        }
        std::string s = "{";
        bool first = true;
        for (const Entry& e : *m) {
            if (!first) s += ",";
            first = false;
            s += e.key().str() + ":" + summary(e.value);
        }
        return s + "}";
    }
    if (const List* l = v.list()) {
        std::string s = "[";
        for (std::size_t i = 0; i < l->size(); ++i) s += (i ? "," : "") + summary((*l)[i], true);
        return s + "]";
    }
    if (v.is_string()) return "\"" + std::string(v.str()) + "\"";
    // Keeps the number's own spelling, so 1 and 1.0 differ here although they compare equal as
    // Values.
    if (v.is_number()) return std::string(v.number_text());
    if (v.is_bool()) return v.as_bool() ? "true" : "false";
    return "null";
}

// A file name in the temporary folder for this test process alone: test
// runs of other build trees on the same machine use the same folder.
inline std::string scratch_file(const std::string& name) {
    return testing::TempDir() + "vestrel_" + std::to_string(::getpid()) + "_" + name;
}

inline void write_bytes(const QString& path, std::string_view bytes) {
    QFile f(path);
    // WriteOnly truncates an existing file; without the Text flag, newlines stay untranslated.
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write test file");
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

inline std::string read_bytes(const QString& path) {
    QFile f(path);
    // Keeps a file that can't be opened distinct from an empty one, which gives "".
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// What the M3U writer writes, or where it stops and why.
struct M3uWritten {
    std::string text;
    std::string error;
};

inline M3uWritten m3u_written(const Value& v, const FileOptions& options, const M3uWritePieces& how) {
    StringSink sink;
    M3uWritten w;
    try {
        write_m3u_recursive(v, sink, options, how);
    } catch (const SaveError& e) {
        w.error = e.what();
    }
    w.text = sink.text();
    return w;
}

// The channel lines written in pieces on threads are those of the one-thread
// walk, byte for byte, as are the bytes before an error and the error.
inline void expect_m3u_same_in_pieces(const std::string& label, const Value& tree, const FileOptions& options) {
    const M3uWritten want = m3u_written(tree, options, M3uWritePieces{0, 1, 0});
    for (std::size_t piece : {1, 2, 5, 64, 1'000'000})
        for (unsigned threads : {1u, 2u, 4u}) {
            const M3uWritten got = m3u_written(tree, options, M3uWritePieces{0, piece, threads});
            EXPECT_EQ(got.error, want.error) << label << ", piece " << piece << ", threads " << threads;
            EXPECT_TRUE(got.text == want.text) << label << ", piece " << piece << ", threads " << threads << ": "
                                               << got.text.size() << " bytes instead of " << want.text.size();
        }
}

}  // namespace vestrel::test
