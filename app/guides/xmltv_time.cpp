// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/guides/xmltv_time.h"

#include <QDateTime>
#include <QTimeZone>

namespace vestrel {

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counts January and February as months of the year before, so a leap day falls at the end of
    // the shifted year and needs no case of its own.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Days since 1 March: 31 March gives 30. For 2024-03-31 the era is 5, yoe 24 and doe 8796, so
    // the result is 730485 + 8796 - 719468 = 19813.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

// Writes out only on success; parse_xmltv_time relies on this to keep its zero defaults for parts
// that are left out.
bool digits(std::string_view s, std::size_t at, std::size_t n, int* out) {
    if (at + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}

// m must be 1 to 12, since it indexes the table.
unsigned days_in_month(int y, int m) {
    static const unsigned d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return d[m - 1];
}

}  // namespace

std::optional<std::int64_t> parse_xmltv_time(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    int y, mo, d, h = 0, mi = 0, sec = 0;
    if (!digits(s, 0, 4, &y) || !digits(s, 4, 2, &mo) || !digits(s, 6, 2, &d)) return std::nullopt;
    std::size_t at = 8;
    // A date alone means midnight, but an hour must bring its minutes. The position moves only
    // past digits that were read, so it never exceeds the text's length.
    if (digits(s, at, 2, &h)) {
        at += 2;
        if (!digits(s, at, 2, &mi)) return std::nullopt;
        at += 2;
        if (digits(s, at, 2, &sec)) at += 2;
    }
    // The month's range is tested before days_in_month() uses it. Second 60 is let through as a
    // leap second and counts as the next minute's first.
    if (mo < 1 || mo > 12 || d < 1 || unsigned(d) > days_in_month(y, mo) || h > 23 || mi > 59 || sec > 60)
        return std::nullopt;
    std::int64_t t = days_from_civil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + sec;
    std::string_view zone = s.substr(at);
    while (!zone.empty() && zone.front() == ' ') zone.remove_prefix(1);
    if (zone.empty() || zone == "Z" || zone == "UTC" || zone == "GMT") return t;
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    int oh, om;
    if (!digits(zone, 1, 2, &oh)) return std::nullopt;
    std::size_t zm = 3;
    if (zone.size() > zm && zone[zm] == ':') ++zm;
    // Nothing may follow the offset: "+0100" must end at 5 characters, "+01:00" at 6.
    if (!digits(zone, zm, 2, &om) || zone.size() != zm + 2 || oh > 14 || om > 59) return std::nullopt;
    const int offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    // Local time is ahead of UTC by the offset, so "20240331013000 +0100" becomes 00:30 UTC.
    return t - offset;
}

std::optional<std::int64_t> parse_user_time(const QString& text, std::int64_t now) {
    const QString t = text.trimmed();
    if (t.compare("now", Qt::CaseInsensitive) == 0) return now;
    // Digits without '-' or ':' go to the XMLTV parser, where a missing offset means UTC and not
    // the local zone.
    if (!t.isEmpty() && t[0].isDigit() && !t.contains('-') && !t.contains(':'))
        return parse_xmltv_time(t.toStdString());
    QString iso = t;
    // Index 10 is the place right after "yyyy-MM-dd".
    if (iso.size() > 10 && iso[10] == ' ') iso[10] = 'T';
    QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(iso, Qt::ISODate);
    if (!dt.isValid()) return std::nullopt;
    return dt.toSecsSinceEpoch();
}

QString local_time_text(std::int64_t utc_seconds, bool with_offset) {
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(utc_seconds).toLocalTime();
    QString s = dt.toString("yyyy-MM-dd HH:mm");
    if (with_offset) {
        const int off = dt.offsetFromUtc();
        // Splitting the magnitude keeps the sign out of the minutes: -12600 gives "-0330".
        const int a = off < 0 ? -off : off;
        s += QString(" %1%2%3")
                 .arg(off < 0 ? '-' : '+')
                 .arg(a / 3600, 2, 10, QChar('0'))
                 .arg(a % 3600 / 60, 2, 10, QChar('0'));
    }
    return s;
}

QString local_clock_text(std::int64_t utc_seconds) {
    return QDateTime::fromSecsSinceEpoch(utc_seconds).toLocalTime().toString("HH:mm");
}

QString utc_iso_text(std::int64_t utc_seconds) {
    return QDateTime::fromSecsSinceEpoch(utc_seconds, QTimeZone::utc()).toString(Qt::ISODate);
}

}  // namespace vestrel
