// SPDX-License-Identifier: GPL-3.0-or-later
// Running a fetch to its end inside a test, bounded in time.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <functional>

#include "app/sources/source_fetch.h"

namespace vestrel::test {

struct Outcome {
    MapRef tree;
    QString error;
    bool cancelled = false;
    bool timed_out = false;  // the test's own bound, not the fetch's
    int progress_reports = 0;
    qint64 last_bytes = -1, last_total = -2;
    double last_rate = 0;
    int ends = 0;  // signals that end a fetch: exactly one is right
};

// on_progress may cancel the fetch (it gets it).
inline Outcome run_fetch(const Source& source, const FetchOptions& options = {}, int bound_ms = 15000,
                         std::function<void(SourceFetch&, const Outcome&)> on_progress = {}) {
    Outcome out;
    SourceFetch fetch(source, options);
    QEventLoop loop;
    QObject::connect(&fetch, &SourceFetch::progress, [&](qint64 b, qint64 t, double r) {
        ++out.progress_reports;
        out.last_bytes = b;
        out.last_total = t;
        out.last_rate = r;
        if (on_progress) on_progress(fetch, out);
    });
    QObject::connect(&fetch, &SourceFetch::loaded, [&](MapRef t) {
        out.tree = std::move(t);
        ++out.ends;
        loop.quit();
    });
    QObject::connect(&fetch, &SourceFetch::failed, [&](const QString& m) {
        out.error = m;
        ++out.ends;
        loop.quit();
    });
    QObject::connect(&fetch, &SourceFetch::cancelled, [&] {
        out.cancelled = true;
        ++out.ends;
        loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        out.timed_out = true;
        loop.quit();
    });
    bound.start(bound_ms);
    fetch.start();
    loop.exec();
    // Late signals (a second end) would show here.
    QCoreApplication::processEvents();
    return out;
}

inline Outcome run_fetch(const QString& address, const FetchOptions& options = {}, int bound_ms = 15000) {
    return run_fetch(Source::parse(address), options, bound_ms);
}

}  // namespace vestrel::test
