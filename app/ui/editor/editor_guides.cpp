// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/editor_guides.h"

#include "app/document/guide_addresses.h"
#include "app/document/row_identity.h"
#include "app/editing/bulk_edit_channels_edit.h"
#include "app/editing/playlist_document.h"
#include "app/guides/guide_load.h"
#include "app/guides/xmltv_time.h"
#include "app/sources/source.h"
#include "app/ui/common/popup.h"
#include "app/ui/editor/add_channel_dialog.h"
#include "app/ui/editor/editor_context.h"
#include "app/ui/editor/path_bar.h"
#include "app/ui/file_dialog/file_dialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vestrel {

namespace {

// The view need not end in a null character, so its length is passed along with the pointer.
QString text_of(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A missing field and a field that holds something other than a string both come back as an empty
// string, so callers cannot tell the two apart.
QString field_text(const Map& record, std::string_view key) {
    const Value* v = record.find(key);
    return v && v->is_string() ? text_of(v->str()) : QString();
}

// The shift is in seconds and is added to both ends, so the length of the programme stays as it
// is: with 3600, a programme from 20:00 to 20:30 reads 21:00 to 21:30.
QString span_text(const GuideProgramme& p, std::int64_t shift) {
    return local_clock_text(p.start + shift) + QStringLiteral("\u2013") + local_clock_text(p.stop + shift);
}

QString title_of(const GuideProgramme& p) {
    return p.title.empty() ? EditorGuides::tr("(no title)") : text_of(p.title);
}

// The button is made without a parent. It gets its owner when it is added to a layout that sits on
// a widget, so each button made here has to end up in one.
QPushButton* button(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(36);
    return b;
}

// Every channel record in a group's content, at any depth.
void collect_channels(const Value& content, std::vector<MapRef>& out, int depth = 0) {
    // Bounds the recursion: content nested more than 64 levels below the starting value is left
    // out instead of using up the stack.
    if (depth > 64) return;
    // Entries of a channel list that are not maps are skipped, so callers can read fields of
    // whatever lands in out without checking its kind.
    auto take = [&](const List& l) {
        for (const Value& v : l)
            if (v.map()) out.push_back(v.map_ref());
    };
    // A list is taken as channels straight away. In a map, "_channels" holds the group's own
    // channels and the other keys are groups to descend into: {"_channels": [a], "News": [b, c]}
    // yields a, b and c. Values of other kinds, such as strings, add nothing.
    if (const List* l = content.list()) {
        take(*l);
    } else if (const Map* m = content.map()) {
        for (const Entry& e : *m) {
            if (e.key().view() == "_channels") {
                if (const List* l = e.value.list()) take(*l);
            } else {
                collect_channels(e.value, out, depth + 1);
            }
        }
    }
}

}  // namespace

// The timer is only set up here; after_change() starts it once a guide has been loaded. The header
// shift is read now and again at each change of the document, because the lookups for rows and
// dialogs use the stored value instead of searching the tree.
EditorGuides::EditorGuides(EditorContext& ctx, ConfigManager* config, QObject* parent)
    : QObject(parent), ctx_(ctx), config_(config) {
    repaint_ = new QTimer(this);
    repaint_->setInterval(kRepaintMs);
    // What a row shows depends on the clock as well as on data, so the view has to be painted
    // again even when nothing was edited. Painting asks row_programme() anew, which reads now().
    connect(repaint_, &QTimer::timeout, this, [this] {
        if (list_ && list_->list_view()) list_->list_view()->viewport()->update();
    });
    if (PlaylistDocument* d = ctx_.document()) {
        header_shift_ = header_shift(d->root());
        connect(d, &PlaylistDocument::changed, this, [this] {
            if (PlaylistDocument* doc = ctx_.document()) header_shift_ = header_shift(doc->root());
        });
    }
}

// The popup was opened on the context's host and is no child of this object, so it would stay on
// screen after the load behind it is gone.
EditorGuides::~EditorGuides() {
    if (progress_) progress_->dismiss();
}

// A set fixed_now_ replaces the system clock, which makes the programme shown repeatable. Both are
// seconds since the epoch, the unit of the programme times.
std::int64_t EditorGuides::now() const { return fixed_now_ ? *fixed_now_ : QDateTime::currentSecsSinceEpoch(); }

// Any of the three may be null. The hooks installed here capture this object directly, so it must
// live for as long as the delegate, the list or the path bar can still call them.
void EditorGuides::attach(EditorCustomQListItems* list, EditorRowDelegate* delegate, PathBar* path_bar) {
    list_ = list;
    delegate_ = delegate;
    path_bar_ = path_bar;
    if (delegate_) delegate_->set_programme_lookup([this](const Map& record) { return row_programme(record); });
    if (list_)
        list_->set_extra_filter_provider([this](const std::vector<std::string>& path, std::uint64_t revision) {
            // This goes in as the list's second filter, so it combines with the search field's
            // filter instead of replacing it.
            return no_guide_filter_for(path, revision);
        });
    if (path_bar_) path_bar_->set_extra_counts([this] { return counts_text(); });
}

// ---------------------------------------------------------------------------
// Loading

QString EditorGuides::resolved_location(const QString& location) const {
    // Addresses and absolute paths pass through, trimmed. A relative path is taken from the
    // playlist's folder: with the playlist /tv/list.m3u, "epg/guide.xml" becomes
    // /tv/epg/guide.xml.
    const QString t = location.trimmed();
    if (Source::is_address(t) || QFileInfo(t).isAbsolute()) return t;
    const PlaylistDocument* d = ctx_.document();
    const QString playlist = d ? QString::fromStdString(d->file_path()) : QString();
    // Without a playlist file on disk there is no folder to start from, so the relative path is
    // handed on as it is.
    if (playlist.isEmpty() || Source::is_address(playlist)) return t;
    return QFileInfo(playlist).dir().filePath(t);
}

// The addresses are passed on just as the playlist gives them; load() resolves the relative ones.
void EditorGuides::load_playlist_guides() {
    const PlaylistDocument* d = ctx_.document();
    QStringList locations;
    if (d)
        for (const std::string& a : guide_addresses(d->root())) locations << QString::fromStdString(a);
    if (locations.isEmpty()) {
        ctx_.show_popup(tr("Notice"), tr("This playlist names no programme guide.\n"
                                         "Add its address in Guides (Ctrl+G), or load a guide file."));
        return;
    }
    load(locations);
}

void EditorGuides::choose_guide_file() {
    // The dialog is answered later, when this object may be gone, so the callback holds a guarded
    // pointer and does nothing once it is null.
    QPointer<EditorGuides> self(this);
    FileDialog::open(ctx_.popup_host(), FileDialog::Mode::Open,
                     [self](const QString& path, FileDialog&) {
                         if (self) self->load({path});
                     },
                     tr("Load guide file"),
                     {QStringLiteral("*.xml"), QStringLiteral("*.gz"), QStringLiteral("*.xz"), QStringLiteral("*")});
}

// Locations are compared in their resolved form, so a relative path and the full path it stands
// for are queued once. Blank ones are dropped. A run is started only when none is going on, which
// a non-null load_ tells.
void EditorGuides::load(const QStringList& locations) {
    for (const QString& l : locations)
        if (!l.trimmed().isEmpty() && !queue_.contains(resolved_location(l))) queue_ << resolved_location(l);
    if (load_) return;  // the run going on takes them too
    if (queue_.isEmpty()) return;
    queue_total_ = int(queue_.size());
    errors_.clear();

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    progress_label_ = new QLabel;
    progress_label_->setObjectName(QStringLiteral("guide_label"));
    progress_label_->setWordWrap(true);
    column->addWidget(progress_label_);
    progress_bar_ = new QProgressBar;
    progress_bar_->setObjectName(QStringLiteral("guide_progress"));
    // A range of 0 to 0 makes the bar show a busy state, which stands until the size of the guide
    // is known.
    progress_bar_->setRange(0, 0);
    column->addWidget(progress_bar_);
    column->addStretch(1);
    QPushButton* cancel = button(tr("Cancel"), "cancel");
    column->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &EditorGuides::cancel_loading);
    progress_ = new Popup(tr("Loading guides"), content, SizeHint{0.5, 0.35}, false);
    // The popup deletes itself and its content when dismissed, so the label and bar pointers are
    // dead after that; finish_loading() clears them.
    progress_->set_delete_on_dismiss(true);
    progress_->open(ctx_.popup_host());
    next_load();
}

// The queue is emptied before the load is told to stop, so whichever signal the load ends with,
// next_load() finds nothing more to start. The run is closed from the load's signals, not from
// here.
void EditorGuides::cancel_loading() {
    queue_.clear();
    if (load_) load_->cancel();
}

// Guides are read one after another. The handlers for a loaded and a failed guide call this again,
// until the empty queue ends the run.
void EditorGuides::next_load() {
    if (queue_.isEmpty()) {
        finish_loading(false);
        return;
    }
    const QString location = queue_.takeFirst();
    const int number = queue_total_ - int(queue_.size());
    if (progress_label_)
        progress_label_->setText(queue_total_ > 1
                                     ? tr("Reading guide %1 of %2:\n%3").arg(number).arg(queue_total_).arg(location)
                                     : tr("Reading the guide\n%1").arg(location));
    // Puts the bar back to busy, since the guide before this one may have left it at a full 0 to
    // 1000 range.
    if (progress_bar_) progress_bar_->setRange(0, 0);
    GuideLoadOptions options;
    options.cache_hours = guide_cache_hours(config_);
    load_ = new GuideLoad(location, options, this);
    QProgressBar* bar = progress_bar_;
    // The bar goes away with the popup, which may happen while progress reports still arrive, so
    // the handler checks a guarded pointer.
    QPointer<QProgressBar> bar_guard(bar);
    connect(load_, &GuideLoad::progress, this, [bar_guard](qint64 bytes, qint64 total) {
        if (!bar_guard) return;
        // With an unknown total the bar stays busy and only the byte count tells that something is
        // happening.
        if (total > 0) {
            bar_guard->setRange(0, 1000);
            // Progress is scaled to 0..1000 because byte counts can exceed the int range of the
            // bar: 3,000,000 of 12,000,000 bytes gives 250. The cap holds the bar at its end
            // should more bytes arrive than announced.
            bar_guard->setValue(int(std::min<double>(1000.0, 1000.0 * double(bytes) / double(total))));
        }
        bar_guard->setFormat(QLocale().formattedDataSize(bytes));
        bar_guard->setTextVisible(true);
    });
    // Runs inside a signal of the load itself, so the object is deleted later, not at once. The
    // handlers call it first, so that load_ is free before next_load() puts the next one there.
    auto done = [this] {
        if (load_) load_->deleteLater();
        load_ = nullptr;
    };
    connect(load_, &GuideLoad::loaded, this, [this, done](LoadedGuide g) {
        done();
        guides_.put(std::move(g));
        // Coverage and the "No guide" filter are cached against this number. It has to go up
        // before after_change(), which refilters and would otherwise get the old answer back.
        ++generation_;
        after_change();
        next_load();
    });
    connect(load_, &GuideLoad::failed, this, [this, done](const QString& message) {
        done();
        // A guide that fails does not stop the run; its message is kept and shown with the others
        // at the end.
        errors_ << message;
        next_load();
    });
    connect(load_, &GuideLoad::cancelled, this, [this, done] {
        done();
        // Locations may have been queued between the press on Cancel and this signal; they are
        // dropped too.
        queue_.clear();
        finish_loading(true);
    });
    // Started only after the signals are connected, so that even a load that ends at once is
    // noticed.
    load_->start();
}

// Every run ends here, whether complete, failed or cancelled. Errors take precedence over the
// notice of a cancel, and the coverage summary appears only when neither applies and some guide is
// loaded. The signal is emitted in each case, with an empty message when nothing failed.
void EditorGuides::finish_loading(bool cancelled) {
    if (progress_) progress_->dismiss();
    progress_label_ = nullptr;
    progress_bar_ = nullptr;
    const QString message = errors_.join(QLatin1Char('\n'));
    if (!errors_.isEmpty()) ctx_.show_popup(tr("Error"), message);
    else if (cancelled) ctx_.show_notice(tr("Loading the guides was cancelled"));
    else if (!guides_.empty()) {
        const GuideCoverage c = coverage();
        ctx_.show_notice(tr("%1 \u2014 %2 of %3 channels have a guide")
                             .arg(loaded_text())
                             .arg(QLocale().toString(qulonglong(c.matched)))
                             .arg(QLocale().toString(qulonglong(c.channels))));
    }
    emit loading_finished(cancelled, message);
}

// Adds up the sizes of the guides, so a channel that two guides list counts twice.
QString EditorGuides::loaded_text() const {
    if (guides_.empty()) return {};
    std::size_t channels = 0, programmes = 0;
    for (const LoadedGuide& g : guides_.guides()) {
        channels += g.guide->channels().size();
        programmes += g.guide->programmes().size();
    }
    const QString c = QLocale().toString(qulonglong(channels)), p = QLocale().toString(qulonglong(programmes));
    const std::size_t n = guides_.guides().size();
    return n == 1 ? tr("1 guide: %1 channels, %2 programmes").arg(c, p)
                  : tr("%1 guides: %2 channels, %3 programmes").arg(QLocale().toString(qulonglong(n)), c, p);
}

// Called after each guide, not just at the end of the run, so rows fill in while later guides are
// still being read.
void EditorGuides::after_change() {
    repaint_->start();
    emit guides_changed();
    if (list_) {
        // A refilter is needed only where a filter may hide rows; the new guide can give a channel
        // its match and so take it out of the "No guide" rows.
        if (no_guide_ || list_->is_filtered()) list_->refilter();
        // The set of rows may be unchanged while their programmes are new, so the view is painted
        // again in either case.
        if (list_->list_view()) list_->list_view()->viewport()->update();
    }
    if (path_bar_) path_bar_->refresh();
}

// ---------------------------------------------------------------------------
// Rows and the channel dialog

std::optional<RowProgramme> EditorGuides::row_programme(const Map& record) const {
    // No value means that the row has no guide line at all: no guide is loaded, or none matches
    // the channel. A matched channel with nothing scheduled still gets a text further down.
    if (guides_.empty()) return std::nullopt;
    // The time is taken once, so the programme picked and the part of it that has passed belong to
    // the same instant.
    const std::int64_t at = now();
    const ChannelNow c = channel_now(guides_, record, header_shift_, at);
    if (!c.match) return std::nullopt;
    const NowNext& nn = c.now_next;
    RowProgramme out;
    if (nn.now) {
        const std::int64_t start = nn.now->start + nn.shift, stop = nn.now->stop + nn.shift;
        out.text = span_text(*nn.now, nn.shift) + QLatin1Char(' ') + title_of(*nn.now);
        // The part that has passed: from 1000 to 4600, at 1900, it is 900 / 3600 = 0.25. A
        // programme whose stop is not after its start counts as 0, which avoids a division by
        // zero.
        out.done = stop > start ? double(at - start) / double(stop - start) : 0.0;
    } else if (nn.next) {
        out.on_air = false;
        out.text = tr("Next: %1 %2").arg(local_clock_text(nn.next->start + nn.shift), title_of(*nn.next));
    } else {
        out.on_air = false;
        out.text = tr("Nothing in the guide now");
    }
    return out;
}

// Empty only when no guide is loaded. For a channel without a match the text tells a missing
// tvg-id from one that the loaded guides do not know, since the user mends these differently.
QString EditorGuides::now_next_text(const Map& record) const {
    if (guides_.empty()) return {};
    const ChannelNow c = channel_now(guides_, record, header_shift_, now());
    if (!c.match) {
        const QString id = field_text(record, "tvg-id");
        return id.isEmpty() ? tr("Guide: this channel has no tvg-id")
                            : tr("Guide: no channel \"%1\" in the loaded guides").arg(id);
    }
    const NowNext& nn = c.now_next;
    QStringList lines;
    lines << tr("Guide channel: %1").arg(QString::fromStdString(c.match.channel->id));
    lines << (nn.now ? tr("Now: %1 %2").arg(span_text(*nn.now, nn.shift), title_of(*nn.now)) : tr("Now: nothing"));
    lines << (nn.next ? tr("Next: %1 %2").arg(span_text(*nn.next, nn.shift), title_of(*nn.next)) : tr("Next: nothing"));
    // The line is left out for a shift of 0. The shift is kept in seconds and shown in hours, so
    // 5400 becomes 1.5.
    if (nn.shift)
        lines << tr("Time shift: %1 h").arg(QString::fromStdString(tvg_shift_text(double(nn.shift) / 3600.0)));
    return lines.join(QLatin1Char('\n'));
}

void EditorGuides::decorate(AddChannelDialog* dialog, const Map& record) const {
    if (!dialog || !dialog->right_layout) return;
    const QString text = now_next_text(record);
    // With no guide loaded the dialog stays as it was.
    if (text.isEmpty()) return;
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("now_next"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Position 0 puts the label above the fields already there, and the layout gives it its
    // parent.
    dialog->right_layout->insertWidget(0, label);
}

// ---------------------------------------------------------------------------
// "No guide" filter and coverage

GuideCoverage EditorGuides::coverage() const {
    // Counting covers the whole tree, and the path bar asks often, so the result is kept until the
    // playlist's revision or the guides' generation moves on. Without a list there is no revision
    // to compare, so each call counts again. Without a document the last result is returned.
    const PlaylistDocument* d = ctx_.document();
    const std::uint64_t revision = list_ ? list_->revision() : 0;
    if (d && (revision != coverage_revision_ || generation_ != coverage_generation_ || !list_)) {
        coverage_ = guide_coverage(guides_, d->root());
        coverage_revision_ = revision;
        coverage_generation_ = generation_;
    }
    return coverage_;
}

QString EditorGuides::counts_text() const {
    if (guides_.empty()) return {};
    const GuideCoverage c = coverage();
    QString text = tr("guide: %1 of %2")
                       .arg(QLocale().toString(qulonglong(c.matched)), QLocale().toString(qulonglong(c.channels)));
    text += QStringLiteral(" \u00b7 ") + tr("%1 without").arg(QLocale().toString(qulonglong(c.no_guide())));
    if (no_guide_) text += QStringLiteral(" \u00b7 ") + tr("showing \"No guide\"");
    return text;
}

void EditorGuides::set_no_guide_filter(bool on) {
    // Without a guide every channel would count as lacking one, so switching on is refused.
    // Switching off stays possible at any time.
    if (on && guides_.empty()) {
        ctx_.show_popup(tr("Notice"), tr("Load a programme guide first (Guides, Ctrl+G)."));
        return;
    }
    if (on == no_guide_) return;
    // Set before the refilter, because the list then calls no_guide_filter_for(), which reads it.
    no_guide_ = on;
    filter_.reset();
    if (list_) list_->refilter();
    if (path_bar_) path_bar_->refresh();
    ctx_.show_notice(on ? tr("Showing the channels without a guide") : tr("Showing every channel"));
}

std::shared_ptr<const EditorCustomQListItems::RowFilter> EditorGuides::no_guide_filter_for(
    const std::vector<std::string>& path, std::uint64_t revision) {
    // Null lets every row through.
    if (!no_guide_ || !list_) return nullptr;
    // The answer depends on the level, the playlist's content and the guides loaded, so the kept
    // filter is reused only while all three are the same.
    if (filter_ && filter_path_ == path && filter_revision_ == revision && filter_generation_ == generation_)
        return filter_;
    // The rows are worked out from the list's current data, while the cache is keyed by path, so
    // both must stand for the same level. An empty path marks the root.
    const NoGuideRows rows = no_guide_rows(guides_, list_->get_current_data(), path.empty());
    auto f = std::make_shared<EditorCustomQListItems::RowFilter>();
    f->groups = rows.groups;
    f->channels = rows.channels;
    filter_ = f;
    filter_path_ = path;
    filter_revision_ = revision;
    filter_generation_ = generation_;
    return filter_;
}

// ---------------------------------------------------------------------------
// Finding tvg-ids by name

Popup* EditorGuides::match_tvg_ids() {
    // Returns the open dialog, or null when a message was shown instead. Nothing is written here;
    // the dialog's button does that through apply_proposals().
    if (guides_.empty()) {
        ctx_.show_popup(tr("Notice"), tr("Load a programme guide first (Guides, Ctrl+G)."));
        return nullptr;
    }
    std::vector<MapRef> candidates;
    if (list_) {
        // Only selected channel rows with a record in the tree count, since that record is what
        // gets written. Selected groups add nothing, so a selection of groups alone leads to the
        // search through the whole playlist below.
        for (const CustomListItem& row : list_->items)
            if (row.selected && row.item_type == "channel" && !row.detached && row.tree_record)
                candidates.push_back(row.tree_record);
    }
    if (candidates.empty() && ctx_.document()) collect_channels(ctx_.document()->root(), candidates);
    std::vector<MapRef> open;
    std::vector<std::pair<std::string, std::string>> names;
    for (const MapRef& r : candidates) {
        const Value* id = r->find("tvg-id");
        // A missing tvg-id is looked up as an empty one. A channel whose tvg-id is in no loaded
        // guide stays a candidate as well, and its old id can be replaced.
        if (guides_.match(id && id->is_string() ? id->str() : std::string_view())) continue;
        open.push_back(r);
        // names and open grow together, one entry each per channel, because a proposal's index
        // into names is used to find the record in open.
        names.emplace_back(field_text(*r, "name").toStdString(), field_text(*r, "tvg-name").toStdString());
    }
    if (open.empty()) {
        ctx_.show_popup(tr("Match tvg-id"), tr("Every channel here has a guide already."));
        return nullptr;
    }
    proposals_.clear();
    for (const IdProposal& p : propose_tvg_ids(guides_, names)) {
        const MapRef& r = open[p.index];
        proposals_.push_back({r, field_text(*r, "name"), field_text(*r, "tvg-id"), p.ids});
    }
    const std::size_t ambiguous = std::size_t(
        std::count_if(proposals_.begin(), proposals_.end(), [](const Proposal& p) { return p.ids.size() > 1; }));
    // True when no name fits exactly one guide channel: with 3 proposals all ambiguous, and also
    // with none at all (0 == 0). There would be nothing to tick.
    if (proposals_.size() == ambiguous) {
        ctx_.show_popup(tr("Match tvg-id"),
                        tr("No guide channel fits the names of the %1 channels without a guide.").arg(open.size()) +
                            (ambiguous ? QLatin1Char('\n') + tr("%1 names fit several guide channels.").arg(ambiguous)
                                       : QString()));
        return nullptr;
    }

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 10, 10, 10);
    auto* hint = new QLabel(tr("tvg-ids found by the channels' names for %1 of %2 channels without a guide. "
                               "Untick what is wrong; names that fit several guide channels are left alone.")
                                .arg(proposals_.size() - ambiguous)
                                .arg(open.size()));
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("proposals"));
    for (std::size_t i = 0; i < proposals_.size(); ++i) {
        const Proposal& p = proposals_[i];
        QString line;
        auto* item = new QListWidgetItem;
        if (p.ids.size() == 1) {
            const QString id = QString::fromStdString(p.ids.front());
            line = p.old_id.isEmpty() ? tr("%1  \u2192  %2").arg(p.name, id)
                                      : tr("%1  \u2192  %2 (was %3)").arg(p.name, id, p.old_id);
            // Only an unambiguous match gets a check box. It starts ticked, so the user just takes
            // out what is wrong.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        } else {
            QStringList ids;
            for (const std::string& s : p.ids) ids << QString::fromStdString(s);
            line = tr("%1: fits %2 \u2014 left alone").arg(p.name, ids.join(QStringLiteral(", ")));
            // This item never gets a check state, so it reads as unchecked when the ticked ones
            // are gathered.
            item->setFlags(Qt::ItemIsEnabled);
        }
        item->setText(line);
        // Stores the position in proposals_, which is what apply_proposals() takes; the proposals
        // must keep their order while the dialog is open.
        item->setData(Qt::UserRole, qulonglong(i));
        list->addItem(item);
    }
    column->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    QPushButton* all = button(tr("Tick all"), "tick_all");
    QPushButton* none = button(tr("Untick all"), "untick_all");
    QPushButton* cancel = button(tr("Cancel"), "cancel");
    QPushButton* write = button(tr("Write ticked"), "write");
    for (QPushButton* b : {all, none}) row->addWidget(b);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(write);
    column->addLayout(row);
    auto* popup = new Popup(tr("Match tvg-id"), content, SizeHint{0.7, 0.7}, true);
    popup->set_delete_on_dismiss(true);
    // Items without a check box are passed over: setting a check state on them would make them
    // count as ticked when writing.
    auto tick = [list](Qt::CheckState s) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->flags() & Qt::ItemIsUserCheckable) list->item(i)->setCheckState(s);
    };
    connect(all, &QPushButton::clicked, popup, [tick] { tick(Qt::Checked); });
    connect(none, &QPushButton::clicked, popup, [tick] { tick(Qt::Unchecked); });
    connect(cancel, &QPushButton::clicked, popup, &Popup::dismiss);
    QPointer<EditorGuides> self(this);
    connect(write, &QPushButton::clicked, popup, [self, list, popup] {
        // The ticks are read before the popup is dismissed, because the list is deleted along with
        // it.
        std::vector<std::size_t> accepted;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                accepted.push_back(std::size_t(list->item(i)->data(Qt::UserRole).toULongLong()));
        popup->dismiss();
        if (!self) return;
        const std::size_t n = self->apply_proposals(accepted);
        self->ctx_.show_notice(n == 0   ? tr("No tvg-id written")
                               : n == 1 ? tr("1 tvg-id written \u2014 Ctrl+Z undoes")
                                        : tr("%1 tvg-ids written \u2014 Ctrl+Z undoes").arg(n));
    });
    popup->open(ctx_.popup_host());
    list->setFocus();
    return popup;
}

// Positions out of range and proposals with several ids are dropped, so the one id taken below is
// the only candidate. Returns how many edits the document accepted.
std::size_t EditorGuides::apply_proposals(const std::vector<std::size_t>& accepted) {
    PlaylistDocument* d = ctx_.document();
    if (!d) return 0;
    std::vector<std::size_t> todo;
    for (std::size_t i : accepted)
        if (i < proposals_.size() && proposals_[i].ids.size() == 1) todo.push_back(i);
    // Leaves before the snapshot is opened, so a call with nothing to write does not touch the
    // undo history.
    if (todo.empty()) return 0;
    const std::vector<std::string> path = list_ ? list_->current_path : std::vector<std::string>{};
    // One record, one write; the run around them is one undo step.
    d->begin_snapshot(path);
    std::size_t written = 0;
    for (std::size_t i : todo) {
        // An edit carries one set of fields for its records, and here each channel gets an id of
        // its own, hence one edit per channel.
        MapRef fields = Map::make();
        fields->set("tvg-id", Value(proposals_[i].ids.front()));
        if (d->apply(std::make_unique<BulkEditChannelsEdit>(path, std::vector<Value>{Value(proposals_[i].record)},
                                                            Value(fields))))
            ++written;
    }
    // Closes the snapshot opened above; nothing between the two may return early, or the run would
    // stay open.
    d->end_snapshot();
    // The proposals are used up: their old ids no longer hold, and the same positions passed again
    // would write nothing.
    proposals_.clear();
    return written;
}

// ---------------------------------------------------------------------------
// Time shift

std::vector<MapRef> EditorGuides::shift_targets() const {
    // A selected channel gives its own record, a selected group the channels at every level
    // collect_channels() reaches in its children. Detached rows are passed over. The result is
    // empty without a list or a selection.
    std::vector<MapRef> out;
    if (!list_) return out;
    for (const CustomListItem& row : list_->items) {
        if (!row.selected || row.detached) continue;
        if (row.item_type == "channel" && row.tree_record) out.push_back(row.tree_record);
        else if (row.item_type == "group")
            if (const Value* children = row.data()->find("children")) collect_channels(*children, out);
    }
    return out;
}

// All records get the same value, so a single edit carries them and is undone in one step. False
// means that there was no document, no record, or that the document did not take the edit.
bool EditorGuides::apply_time_shift(const std::vector<MapRef>& records, double hours) {
    PlaylistDocument* d = ctx_.document();
    if (!d || records.empty()) return false;
    MapRef fields = Map::make();
    fields->set("tvg-shift", Value(tvg_shift_text(hours)));
    std::vector<Value> values(records.begin(), records.end());
    const std::vector<std::string> path = list_ ? list_->current_path : std::vector<std::string>{};
    return d->apply(std::make_unique<BulkEditChannelsEdit>(path, std::move(values), Value(fields)));
}

Popup* EditorGuides::time_shift_dialog() {
    const std::vector<MapRef> targets = shift_targets();
    if (targets.empty()) {
        ctx_.show_popup(tr("Notice"), tr("Select the channels or groups to shift first."));
        return nullptr;
    }
    // The shift they share, else none.
    std::optional<std::int64_t> shared;
    // Once two shifts differ, same stays false: for 3600, 7200, 7200 the second clears it and the
    // third does not bring it back. shared then holds just the last shift seen and is not used.
    bool same = true;
    for (const MapRef& r : targets) {
        const std::int64_t s = channel_shift(*r, header_shift_);
        if (shared && *shared != s) same = false;
        shared = s;
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto* label =
        new QLabel(targets.size() == 1 ? tr("Time shift (tvg-shift) in hours for 1 channel: the guide's programmes "
                                            "move by this much on them (negative: earlier).")
                                       : tr("Time shift (tvg-shift) in hours for %1 channels: the guide's programmes "
                                            "move by this much on them (negative: earlier).")
                                             .arg(targets.size()));
    label->setWordWrap(true);
    column->addWidget(label);
    auto* hours = new QDoubleSpinBox;
    hours->setObjectName(QStringLiteral("hours"));
    // Range and decimals come before the value, since the spin box fits a value to those in force
    // when it is set; with its default minimum of 0 a negative shift would be lost.
    hours->setRange(-24, 24);
    hours->setDecimals(2);
    hours->setSingleStep(0.5);
    hours->setSuffix(tr(" h"));
    // A shared shift of 5400 seconds opens as 1.5 hours; mixed shifts open as 0.
    hours->setValue(same && shared ? double(*shared) / 3600.0 : 0.0);
    hours->setMinimumHeight(36);
    column->addWidget(hours);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    QPushButton* cancel = button(tr("Cancel"), "cancel");
    QPushButton* ok = button(tr("OK"), "ok");
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    column->addLayout(row);
    auto* popup = new Popup(tr("Time shift"), content, SizeHint{0.5, 0.35}, true);
    popup->set_delete_on_dismiss(true);
    connect(cancel, &QPushButton::clicked, popup, &Popup::dismiss);
    QPointer<EditorGuides> self(this);
    // The targets are copied into the handler, so the channels selected when the dialog opened are
    // the ones shifted, whatever is selected by then. The hours are read before dismissing, which
    // deletes the spin box.
    connect(ok, &QPushButton::clicked, popup, [self, popup, hours, targets] {
        const double h = hours->value();
        popup->dismiss();
        if (!self) return;
        if (self->apply_time_shift(targets, h))
            self->ctx_.show_notice(targets.size() == 1 ? tr("Time shift %1 h on 1 channel \u2014 Ctrl+Z undoes")
                                                             .arg(QString::fromStdString(tvg_shift_text(h)))
                                                       : tr("Time shift %1 h on %2 channels \u2014 Ctrl+Z undoes")
                                                             .arg(QString::fromStdString(tvg_shift_text(h)))
                                                             .arg(targets.size()));
        else self->ctx_.show_notice(tr("The time shift was that already"));
    });
    popup->open(ctx_.popup_host());
    hours->setFocus();
    // With the number selected, typing replaces it at once.
    hours->selectAll();
    return popup;
}

}  // namespace vestrel
