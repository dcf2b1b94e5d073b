// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/editor/search_bar.h"

#include "app/document/heap_trim.h"
#include "app/document/file_options.h"
#include "app/document/row_identity.h"
#include "app/document/item_removal.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace vestrel {

namespace {

// Searches the playlist as the user types and shows the answer either as a filter on the level's
// rows or, with Everywhere on, as a list of matches over the level. Entries are gathered in short
// slices on the UI thread; a big index is then folded on a worker, and typed queries are searched
// there too. Workers post their answers back to the UI thread, where build ids and the search
// generation weed out late ones. Hits are numbers into one index, so an answer is used only with
// the index it came from, and an index only for its own tree revision.
constexpr std::string_view kChannelsKey = "_channels";

// The key of the group at ordinal among the level's groups (empty when none),
// counted as the index counts them.
std::string group_key_at(const Value& level, bool at_root, std::size_t ordinal) {
    const Map* m = level.map();
    if (!m) return {};
    for (const Entry& e : *m) {
        // Neither the channel list nor a header entry is a group. Counting them would shift each
        // group after them: with A, _channels and B, ordinal 1 has to give B.
        if (e.key().view() == kChannelsKey || is_m3u_header_entry(at_root, e)) continue;
        if (ordinal-- == 0) return std::string(e.key().view());
    }
    return {};
}

// A level is either a bare channel list or a map that holds one under _channels. A position past
// the end, or a level with no channels, gives a default Value.
Value channel_record_at(const Value& level, std::size_t position) {
    const List* list = level.list();
    if (const Map* m = level.map())
        if (const Value* ch = m->find(kChannelsKey)) list = ch->list();
    return list && position < list->size() ? list->items()[position] : Value();
}

// A shared index that, when big, is freed on a worker: giving back a whole
// tree's folded text (a hundred megabytes and more) takes longer than a frame,
// and the last holder is mostly the UI thread.
std::shared_ptr<const SearchIndex> share_index(SearchIndex&& built) {
    // The size is read when the last holder lets go. An index of up to kBuildAtOnce entries is
    // deleted right there, on whichever thread that is.
    return std::shared_ptr<const SearchIndex>(new SearchIndex(std::move(built)), [](const SearchIndex* index) {
        QThreadPool* pool = index->size() > SearchBar::kBuildAtOnce ? QThreadPool::globalInstance() : nullptr;
        if (pool)
            pool->start([index] {
                delete index;
                // Comes after the delete, so that the memory of the index is already free by then.
                give_back_free_heap();
            });
        else delete index;
    });
}

// A field that is missing or not text reads as empty, so callers need no check of their own.
QString text_of(const Value* v) {
    return v && v->is_string() ? QString::fromUtf8(v->str().data(), qsizetype(v->str().size())) : QString();
}

}  // namespace

// The everywhere matches, read from the tree for the rows on screen only:
// "name  —  Group / Sub  ·  tvg-id" (the fields that hold the query last),
// a group as "[group] Sub  —  Group  ·  name, group-title (12 channels)".
class SearchResultsModel : public QAbstractListModel {
public:
    SearchResultsModel(EditorCustomQListItems* list_controller, QObject* parent)
        : QAbstractListModel(parent), list_controller_(list_controller) {}

    // The three belong together: the results are numbers into this index, and its positions hold
    // only for the tree at this revision. The whole model is reset, as two answers need have no
    // rows in common.
    void set_answer(std::shared_ptr<const SearchIndex> index, std::shared_ptr<const std::vector<SearchResult>> results,
                    std::uint64_t revision) {
        beginResetModel();
        index_ = std::move(index);
        results_ = std::move(results);
        revision_ = revision;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid() || !results_) return 0;
        // Only the first kMaxListed matches become rows; the answer itself is not shortened.
        return int(std::min(results_->size(), SearchBar::kMaxListed));
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index_ || !results_ || !list_controller_ ||
            index.row() < 0 || index.row() >= rowCount())
            return {};
        // The row texts are read from the live tree by position, and after an edit the same
        // position may hold another entry.
        if (list_controller_->revision() != revision_) return {};  // a newer answer is on its way
        const SearchResult& r = (*results_)[std::size_t(index.row())];
        // An entry of kNone is a match with no row of its own, so it is never a channel and its
        // path comes from r.level instead.
        const bool channel = r.entry != SearchResult::kNone && !index_->entries()[r.entry].is_group;
        const std::vector<std::string>& path =
            index_->levels()[r.entry != SearchResult::kNone ? index_->entries()[r.entry].level : r.level];
        const Value level = level_at(list_controller_->data_root(), path);
        const Value record = channel ? channel_record_at(level, index_->entries()[r.entry].position) : Value();
        // Only channels have a tooltip; an invalid QVariant means none for a group.
        if (role == Qt::ToolTipRole) return channel ? matched_values(record.map(), r.fields) : QVariant();
        const QString fields = field_names(r);
        if (channel)
            return QStringLiteral("%1  \u2014  %2  \u00b7  %3")
                .arg(text_of(record.map() ? record.map()->find("name") : nullptr), where(path), fields);
        if (r.entry == SearchResult::kNone)  // the top level itself, by its channels' group-title
            return QStringLiteral("%1  \u00b7  %2").arg(where(path), fields);
        return QCoreApplication::translate("vestrel::SearchBar", "[group] %1  \u2014  %2  \u00b7  %3")
            .arg(QString::fromStdString(group_key_at(level, path.empty(), index_->entries()[r.entry].position)),
                 where(path), fields);
    }

private:
    static QString where(const std::vector<std::string>& path) {
        QStringList parts;
        for (const std::string& k : path) parts << QString::fromStdString(k);
        // An empty path is the root of the playlist, which has no key to show.
        return parts.isEmpty() ? QCoreApplication::translate("vestrel::SearchBar", "(top level)")
                               : parts.join(QStringLiteral(" / "));
    }
    static QString field_names(const SearchResult& r) {
        QStringList names;
        for (const auto& [bit, name] : kFieldNames)
            if (r.fields & bit) names << QString::fromLatin1(name);
        QString out = names.join(QStringLiteral(", "));
        // The two texts are separate because without a loaded translation Qt only fills in %n and
        // picks no plural form.
        if (r.fields & kMatchGroupTitle)
            out += r.title_matches == 1 ? QCoreApplication::translate("vestrel::SearchBar", " (%n channel)", nullptr, 1)
                                        : QCoreApplication::translate("vestrel::SearchBar", " (%n channels)", nullptr,
                                                                      int(r.title_matches));
        return out;
    }
    // The matched fields with their texts, for a channel's tooltip.
    static QString matched_values(const Map* m, std::uint8_t fields) {
        if (!m) return {};
        QStringList lines;
        for (const auto& [bit, name] : kFieldNames)
            if (fields & bit) lines << QStringLiteral("%1: %2").arg(QString::fromLatin1(name), text_of(m->find(name)));
        return lines.join(QLatin1Char('\n'));
    }
    // The order here is the order in which matched fields are listed. The names are also the
    // record keys that matched_values() looks up, so they can't be reworded for display.
    static constexpr std::pair<std::uint8_t, const char*> kFieldNames[] = {
        {kMatchName, "name"}, {kMatchTvgId, "tvg-id"}, {kMatchUrl, "url"}, {kMatchGroupTitle, "group-title"}};

    // Becomes null when the controller is destroyed, and data() then gives empty rows.
    QPointer<EditorCustomQListItems> list_controller_;
    std::shared_ptr<const SearchIndex> index_;
    std::shared_ptr<const std::vector<SearchResult>> results_;
    std::uint64_t revision_ = 0;
};

// self_ is a shared holder around a guarded pointer to the bar. Workers carry copies of the holder
// but don't look inside; only the functions they post to the UI thread do, and there the bar can't
// vanish in the middle of a test.
SearchBar::SearchBar(EditorCustomQListItems* list_controller, QWidget* parent)
    : QWidget(parent), list_controller_(list_controller), self_(std::make_shared<QPointer<SearchBar>>(this)) {
    setObjectName(QStringLiteral("search_bar"));
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("search_field"));
    field_->setPlaceholderText(tr("Search by name, tvg-id, group or URL"));
    field_->setClearButtonEnabled(true);
    field_->setAccessibleName(tr("Search"));
    field_->setAccessibleDescription(field_->placeholderText());
    // Lets eventFilter() take Escape, Enter and the arrow keys before the line edit sees them.
    field_->installEventFilter(this);
    everywhere_box_ = new QCheckBox(tr("Everywhere"), this);
    everywhere_box_->setObjectName(QStringLiteral("search_everywhere"));
    everywhere_box_->setToolTip(tr("Search the whole playlist, not only the level shown (Ctrl+Shift+F)"));
    everywhere_box_->setFocusPolicy(Qt::NoFocus);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("search_count"));
    count_->setAccessibleName(tr("Matches"));
    row->addWidget(field_, 1);
    row->addWidget(everywhere_box_);
    row->addWidget(count_);

    // A sibling of the bar and not its child, because place() lays it below the bar, where a child
    // would be clipped.
    results_ = new QListView(parent);
    results_->setObjectName(QStringLiteral("search_results"));
    results_->setAccessibleName(tr("Search results"));
    results_->setUniformItemSizes(true);
    results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_->setFocusPolicy(Qt::NoFocus);  // the keys stay in the field
    model_ = new SearchResultsModel(list_controller, results_);
    results_->setModel(model_);
    results_->hide();
    connect(results_, &QListView::doubleClicked, this, [this](const QModelIndex& i) { open_match(i.row()); });

    // Each change of the text comes through here, including the one made by set_query().
    connect(field_, &QLineEdit::textChanged, this, [this] { start_search(); });
    connect(everywhere_box_, &QCheckBox::toggled, this, [this](bool on) {
        results_->setVisible(on && isVisible());
        // The hits number the entries of the index for the other mode, so they mean nothing after
        // the switch.
        hits_.reset();
        rows_.reset();
        filter_.reset();
        if (list_controller_ && list_controller_->is_filtered())
            list_controller_->refilter();  // the level shows every row while the tree is searched
        start_search();
        place();
    });

    if (list_controller_) {
        // The callback holds a bare this, which is why the destructor has to take it back.
        list_controller_->set_filter_provider([this](const std::vector<std::string>& path, std::uint64_t revision) {
            return level_filter(path, revision);
        });
        if (list_controller_->list_view()) {
            // Kept only to be compared as an address in eventFilter().
            watched_view_ = list_controller_->list_view();
            list_controller_->list_view()->installEventFilter(this);
        }
    }
    // The bar starts hidden, and level_filter() filters nothing until open_search() shows it.
    hide();
}

SearchBar::~SearchBar() {
    // A running search shares ownership of its flag, so it can still read it after the bar is
    // gone.
    if (running_) running_->store(true);
    cancel_build();
    if (list_controller_) list_controller_->set_filter_provider(nullptr);
}

bool SearchBar::everywhere() const { return everywhere_box_->isChecked(); }

void SearchBar::set_everywhere(bool on) { everywhere_box_->setChecked(on); }

void SearchBar::set_query(const QString& text) { field_->setText(text); }

void SearchBar::place() {
    if (!list_controller_ || !list_controller_->list_view()) return;
    const QRect g = list_controller_->list_view()->geometry();
    setGeometry(g.x(), g.y(), g.width(), kHeight);
    // Starts where the bar ends and stops at height 0 when the view is lower than the bar.
    results_->setGeometry(g.x(), g.y() + kHeight, g.width(), std::max(0, g.height() - kHeight));
    raise();
    results_->raise();
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event) {
    // By address: while the view is being destroyed its events still come
    // here, and it is then no list view any more.
    if (watched == watched_view_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) place();
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Escape: close_search(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // With no row selected this is -1, and Enter then opens the first match. It does the
            // same when only the level is searched.
            const int current = results_->currentIndex().row();
            open_match(everywhere() && current >= 0 ? current : 0);
            return true;
        }
        case Qt::Key_Down:
        case Qt::Key_Up:
            // When only the level is searched, the arrow keys go on to the line edit.
            if (everywhere() && model_->rowCount() > 0) {
                const int step = key->key() == Qt::Key_Down ? 1 : -1;
                // With nothing selected the row is -1, so Down gives 0, and Up gives -2, which is
                // raised to 0. At either end the selection stays where it is.
                const int row = std::clamp(results_->currentIndex().row() + step, 0, model_->rowCount() - 1);
                results_->setCurrentIndex(model_->index(row));
                return true;
            }
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Handles an Escape that reaches the bar itself; one typed in the field is consumed by
// eventFilter().
void SearchBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close_search();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchBar::open_search(bool everywhere_mode) {
    if (everywhere_mode != everywhere()) set_everywhere(everywhere_mode);
    // Moves the start of the rows down by the bar's height, so the first ones are not covered.
    // close_search() sets it back to 0.
    if (list_controller_ && list_controller_->list_view()) list_controller_->list_view()->set_top_inset(kHeight);
    // Shown before an index is requested, because later steps of a build go on only for a visible
    // bar.
    show();
    results_->setVisible(everywhere());
    place();
    // Built now, not at the first keystroke: the keystrokes only search.
    request_index();
    field_->setFocus();
    field_->selectAll();
}

void SearchBar::close_search() {
    if (running_) running_->store(true);
    running_.reset();
    // An answer may already be posted, too late for the cancel flag. The new generation makes
    // show_answer() drop it.
    ++generation_;
    {
        // Without the blocker, clearing the text would start a search in the middle of closing.
        const QSignalBlocker block(field_);
        field_->clear();
    }
    query_.clear();
    hits_.reset();
    rows_.reset();
    filter_.reset();
    cancel_build();
    index_.reset();  // a big tree's index is not kept while nobody searches
    hits_index_.reset();
    // The model shares the index and the results, so they would stay in memory if it kept them.
    model_->set_answer(nullptr, nullptr, 0);
    results_->hide();
    hide();
    if (list_controller_ && list_controller_->list_view()) list_controller_->list_view()->set_top_inset(0);
    // Runs once the query is empty and the bar hidden: level_filter() then returns null and the
    // level shows all its rows again.
    if (list_controller_ && list_controller_->is_filtered()) list_controller_->refilter();
    if (list_controller_ && list_controller_->list_view()) list_controller_->list_view()->setFocus();
}

// An index of the whole tree serves any level, so its path is not compared. A level's index is
// good for that one path only.
bool SearchBar::index_fresh() const {
    const bool tree = everywhere();
    return index_ && list_controller_ && index_everywhere_ == tree && index_revision_ == list_controller_->revision() &&
           (tree || index_path_ == list_controller_->current_path);
}

// request_index() finishes a small index before it returns, so the second test can succeed at
// once. Null means that a build is under way and index_built() will carry on.
std::shared_ptr<const SearchIndex> SearchBar::ready_index() {
    if (index_fresh()) return index_;
    request_index();
    return index_fresh() ? index_ : nullptr;
}

// Safe to call with no build running. The gatherer is moved into a shared_ptr because the pool's
// function has to be copyable, which a unique_ptr capture would prevent.
void SearchBar::cancel_build() {
    if (!build_) return;
    if (build_->cancelled) build_->cancelled->store(true);
    // What a big walk gathered goes on a worker too: millions of texts to let go.
    if (build_->gatherer && build_->gatherer->gathered() > kBuildAtOnce)
        QThreadPool::globalInstance()->start(
            [g = std::shared_ptr<SearchGatherer>(std::move(build_->gatherer))]() mutable { g.reset(); });
    build_.reset();
}

void SearchBar::request_index() {
    if (!list_controller_ || index_fresh()) return;
    const bool tree = everywhere();
    // A build for the same mode, revision and level goes on. Without this test each keystroke
    // during a long build would start it over.
    if (build_ && build_->everywhere == tree && build_->revision == list_controller_->revision() &&
        (tree || build_->path == list_controller_->current_path))
        return;  // under way
    cancel_build();
    auto build = std::make_unique<Build>();
    // Timers and workers carry this id, so whatever arrives for a replaced build is ignored.
    build->id = ++build_ids_;
    build->everywhere = tree;
    build->path = list_controller_->current_path;
    build->revision = list_controller_->revision();
    // Shared with the worker, which may still be reading it after cancel_build() has dropped the
    // build.
    build->cancelled = std::make_shared<std::atomic<bool>>(false);
    build->gatherer = std::make_unique<SearchGatherer>(
        tree ? SearchGatherer::of_tree(list_controller_->data_root())
             : SearchGatherer::of_level(list_controller_->get_current_data(), build->path));
    // The first slice runs right here and ends when everything is gathered, when kBuildAtOnce
    // entries are reached or when kSliceMs has passed, whichever comes first.
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    do done = build->gatherer->step(kGatherStep);
    while (!done && build->gatherer->gathered() < kBuildAtOnce && clock.elapsed() < kSliceMs);
    if (done) {
        // Small: folded here and now, so the first answer needs no wait.
        index_ = std::make_shared<const SearchIndex>(SearchIndex::fold(build->gatherer->take()));
        // The mode, revision and path are what index_fresh() compares, so they have to change
        // together with the index.
        index_everywhere_ = tree;
        index_revision_ = build->revision;
        index_path_ = std::move(build->path);
        return;
    }
    build_ = std::move(build);
    const std::uint64_t id = build_->id;
    // A timer of 0 ms returns to the event loop first, so typing and painting get their turn
    // between slices.
    QTimer::singleShot(0, this, [this, id] { gather_slice(id); });
    update_count();
}

void SearchBar::gather_slice(std::uint64_t build_id) {
    // The build may have been cancelled or replaced since the timer was set.
    if (!build_ || build_->id != build_id || !build_->gatherer || !list_controller_) return;
    if (build_->revision != list_controller_->revision()) {
        // The tree changed between two slices: what was gathered may no
        // longer describe it.
        cancel_build();
        // A hidden bar needs no new index; open_search() asks for one when it is shown again.
        if (isVisible()) request_index();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    do done = build_->gatherer->step(kGatherStep);
    while (!done && clock.elapsed() < kSliceMs);
    if (!done) {
        QTimer::singleShot(0, this, [this, build_id] { gather_slice(build_id); });
        return;
    }
    // The texts are the tree's own, shared and never changed: the fold reads
    // them on a worker while the tree goes on being edited here.
    auto snapshot = std::make_shared<SearchSnapshot>(build_->gatherer->take());
    // From here on the build only waits for its worker. With no gatherer left, cancel_build() just
    // sets the flag.
    build_->gatherer.reset();
    QThreadPool::globalInstance()->start(
        [self = self_, build_id, snapshot = std::move(snapshot), cancelled = build_->cancelled]() mutable {
            std::shared_ptr<const SearchIndex> index =
                share_index(SearchIndex::fold(std::move(*snapshot), cancelled.get()));
            // Lets go of what is left of the snapshot here on the worker, before the answer is
            // posted.
            snapshot.reset();
            if (cancelled->load()) return;
            // Posted to qApp and not to the bar, because the bar may be destroyed while the worker
            // runs.
            QMetaObject::invokeMethod(
                qApp,
                [self, build_id, index] {
                    if (SearchBar* bar = *self) bar->index_built(build_id, index);
                },
                Qt::QueuedConnection);
        });
}

void SearchBar::index_built(std::uint64_t build_id, std::shared_ptr<const SearchIndex> index) {
    if (!build_ || build_->id != build_id || !list_controller_) return;  // stale: another build replaced it
    // The user may have edited the tree, entered another level or switched the mode while the
    // index was folded.
    const bool current = build_->revision == list_controller_->revision() && build_->everywhere == everywhere() &&
                         (build_->everywhere || build_->path == list_controller_->current_path);
    // Taken out of build_ before anything else is called: request_index() must not find an old
    // build under way, and update_count() shows "searching…" as long as build_ is set.
    std::unique_ptr<Build> done = std::move(build_);
    if (!current) {
        if (isVisible()) request_index();
        return;
    }
    index_ = std::move(index);
    index_everywhere_ = done->everywhere;
    index_revision_ = done->revision;
    index_path_ = std::move(done->path);
    // The query typed while the index was built.
    if (isVisible() && !query_.empty()) start_search();
    else update_count();
}

void SearchBar::start_search() {
    // Stops the search for the previous text; raising the generation also rules out an answer that
    // is already posted.
    if (running_) running_->store(true);
    running_.reset();
    const std::uint64_t generation = ++generation_;
    query_ = fold_for_search(field_->text().toStdString());
    if (query_.empty() || !list_controller_) {
        hits_.reset();
        rows_.reset();
        hits_index_.reset();
        filter_.reset();
        model_->set_answer(nullptr, nullptr, 0);
        // query_ is empty by now or there is no controller, so the filter callback returns null
        // and the hidden rows come back.
        if (list_controller_ && list_controller_->is_filtered()) list_controller_->refilter();
        update_count();
        emit results_shown();
        return;
    }
    const std::shared_ptr<const SearchIndex> index = ready_index();
    if (!index) {
        update_count();  // index_built() starts this search again
        return;
    }
    // Typing on narrows the answer shown instead of scanning everything again.
    std::shared_ptr<const std::vector<std::uint32_t>> narrow;
    // A text that holds the new query also holds any part of it, so after "spo" the query "sport"
    // needs to look only at the old hits. Going from "sport" to "port" can add matches and scans
    // everything. The index has to be the same one, as the hits are numbers into it.
    if (hits_ && hits_index_ == index && !hits_query_.empty() && query_.find(hits_query_) != std::string::npos)
        narrow = hits_;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    running_ = cancelled;
    update_count();
    const bool tree = everywhere();
    // Everything the worker needs is captured as a copy or shared pointer, so it touches no member
    // of the bar.
    QThreadPool::globalInstance()->start([self = self_, index, narrow, cancelled, query = query_, generation, tree] {
        auto hits = std::make_shared<const std::vector<std::uint32_t>>(
            narrow ? index->find_within(query, *narrow, cancelled.get()) : index->find(query, cancelled.get()));
        // The tree's list: a group once for all its channels that its
        // group-title matched, each row with the fields that hold the query.
        std::shared_ptr<const std::vector<SearchResult>> rows;
        // In a level search rows stays null, and show_answer() then filters the level instead of
        // filling the list.
        if (tree && !cancelled->load())
            rows = std::make_shared<const std::vector<SearchResult>>(index->results(query, *hits, cancelled.get()));
        if (cancelled->load()) return;  // a newer keystroke wants its own answer
        QMetaObject::invokeMethod(
            qApp,
            [self, index, hits, rows, query, generation] {
                SearchBar* bar = *self;
                // While the worker ran, the index may have been replaced or the search closed.
                // Hits from another index are dropped here.
                if (bar && bar->index_ == index) {
                    // Set first, because show_answer() fills the list or the row filter from
                    // hits_index_.
                    bar->hits_index_ = index;
                    bar->show_answer(generation, hits, rows, query);
                }
            },
            Qt::QueuedConnection);
    });
}

void SearchBar::show_answer(std::uint64_t generation, std::shared_ptr<const std::vector<std::uint32_t>> hits,
                            std::shared_ptr<const std::vector<SearchResult>> rows, const std::string& query) {
    if (generation != generation_) return;  // stale: a later keystroke is being answered
    // Cleared before update_count(), which would otherwise go on showing "searching…" instead of
    // the number found.
    running_.reset();
    hits_ = std::move(hits);
    rows_ = std::move(rows);
    hits_query_ = query;
    // The old mask belongs to the previous hits. refilter() below asks level_filter() for the
    // filter, and that builds a new one.
    filter_.reset();
    if (everywhere() && rows_) {
        model_->set_answer(hits_index_, rows_, list_controller_ ? list_controller_->revision() : 0);
        // Selects the first match, so Enter opens it and the arrow keys start from there.
        if (model_->rowCount() > 0) results_->setCurrentIndex(model_->index(0));
    } else if (list_controller_) {
        // Only which rows are shown changes: the level's rows stay as built.
        // Rows that stayed the same keep their layout (a million rows take
        // tens of milliseconds to lay out again).
        const bool changed = list_controller_->refilter();
        if (EditorListView* view = list_controller_->list_view()) {
            if (changed) view->scroll_to(0);
            else view->verticalScrollBar()->setValue(0);
        }
    }
    update_count();
    // Sent last, when the rows, the selection and the count already show the new answer.
    emit results_shown();
}

std::shared_ptr<const EditorCustomQListItems::RowFilter> SearchBar::level_filter(const std::vector<std::string>& path,
                                                                                 std::uint64_t revision) {
    // Null means no filter, so each row of the level is shown. That differs from a mask of zeros,
    // which hides them all.
    if (!isVisible() || query_.empty() || !list_controller_) return nullptr;
    if (everywhere()) {
        // The tree changed under the matches listed: look again.
        if (index_ && index_revision_ != revision)
            QMetaObject::invokeMethod(
                this, [this] { start_search(); }, Qt::QueuedConnection);
        // The list of matches lies over the level, so the rows beneath it stay unfiltered.
        return nullptr;
    }
    // Comparing hits_index_ with index_ also catches an index that was renewed while the hits are
    // still those of the old one.
    if (!index_ || index_revision_ != revision || index_path_ != path || hits_index_ != index_) {
        // Another level, or the level changed: the answer of the moment, so
        // the rows shown are never those of another state of the tree.
        if (running_) running_->store(true);
        running_.reset();
        // An answer still on its way was meant for the state before, and must not replace the hits
        // found below.
        ++generation_;
        filter_.reset();
        const std::shared_ptr<const SearchIndex> index = ready_index();
        if (!index) {
            // A big level's index is on its way (index_built() filters
            // again). Meanwhile the answer before, when it was for this
            // level, or nothing.
            const bool same_level =
                hits_ && hits_index_ && hits_index_->levels().size() == 1 && hits_index_->levels()[0] == path;
            update_count();
            return same_level ? mask_of(hits_.get(), hits_index_.get()) : mask_of(nullptr, nullptr);
        }
        // Searched on the calling thread and with no cancel flag, because the controller needs the
        // filter before it can show the rows.
        hits_ = std::make_shared<const std::vector<std::uint32_t>>(index->find(query_));
        rows_.reset();
        hits_query_ = query_;
        hits_index_ = index;
        update_count();
    }
    // Built once and shared by later calls, until new hits or a change of level clear it.
    if (!filter_) filter_ = mask_of(hits_.get(), hits_index_.get());
    return filter_;
}

std::shared_ptr<const EditorCustomQListItems::RowFilter> SearchBar::mask_of(const std::vector<std::uint32_t>* hits,
                                                                            const SearchIndex* index) const {
    // Each flag stands for one position, 1 for shown and 0 for hidden. All of them start at 0, so
    // without hits or an index nothing is shown.
    auto filter = std::make_shared<EditorCustomQListItems::RowFilter>();
    const Value level = list_controller_->get_current_data();
    const Map* m = level.map();
    const List* channels = level.list();
    if (m)
        if (const Value* ch = m->find(kChannelsKey)) channels = ch->list();
    // The size of the map also counts _channels and header entries, so there is room for each
    // group: _channels and three groups make four flags, of which positions 0 to 2 are used.
    filter->groups.assign(m ? m->size() : 0, 0);
    filter->channels.assign(channels ? channels->size() : 0, 0);
    if (hits && index) {
        for (std::uint32_t i : *hits) {
            const SearchIndex::Entry& e = index->entries()[i];
            std::vector<char>& mask = e.is_group ? filter->groups : filter->channels;
            // The hits may come from the level before an edit, when it had more rows. Positions
            // past its present end are skipped.
            if (e.position < mask.size()) mask[e.position] = 1;
        }
    }
    return filter;
}

// Opens the match at a row of the answer shown and returns false, with the search left open, when
// there is nothing to open.
bool SearchBar::open_match(int row) {
    if (!list_controller_ || !hits_ || !hits_index_ || row < 0) return false;
    // Holds the index for the whole call, since close_search() lets go of the bar's own pointers.
    const std::shared_ptr<const SearchIndex> index = hits_index_;
    if (index_revision_ != list_controller_->revision()) return false;  // the answer is for another state of the tree
    std::uint32_t hit = SearchResult::kNone;
    // Row numbers mean two things: a place in the list of results when the tree is searched, and a
    // place in the plain hits otherwise.
    if (everywhere() && rows_) {
        if (std::size_t(row) >= rows_->size()) return false;
        const SearchResult& r = (*rows_)[std::size_t(row)];
        if (r.fields & kMatchGroupTitle) {
            // Matched by its channels' group-title: the group's own level,
            // where those channels are.
            EditFocus focus;
            // Copied before close_search(), which releases the results that r refers to.
            focus.level_path = index->levels()[r.level];
            close_search();
            list_controller_->reveal(focus);
            return true;
        }
        hit = r.entry;
    } else {
        if (std::size_t(row) >= hits_->size()) return false;
        hit = (*hits_)[std::size_t(row)];
    }
    if (hit >= index->entries().size()) return false;
    const SearchIndex::Entry e = index->entries()[hit];
    EditFocus focus;
    focus.level_path = index->levels()[e.level];
    // The index gives only a path and a position; the key or id to reveal is read from the tree
    // itself. The revision test above makes sure that the position still fits.
    const Value level = level_at(list_controller_->data_root(), focus.level_path);
    if (e.is_group) {
        focus.group_keys.push_back(group_key_at(level, focus.level_path.empty(), e.position));
        // A group's position is used as its row directly, while a channel's counts channels only
        // and goes through channel_row().
        focus.first_row = e.position;
    } else {
        const Value record = channel_record_at(level, e.position);
        const Map* m = record.map();
        // With no record at that position there is no id to reveal, so the search stays open as it
        // is.
        if (!m) return false;
        focus.channel_ids.push_back(channel_unique_id(*m, focus.level_path));
        focus.first_row = channel_row(level, e.position);
    }
    // The search is closed before the reveal, so no filter can hide the row that is to be shown.
    close_search();
    list_controller_->reveal(focus);
    return true;
}

void SearchBar::update_count() {
    // A build counts as searching even with an empty field, so the label already shows it when a
    // big playlist is opened for search.
    if (running_ || build_) count_->setText(tr("searching\u2026"));
    else if (query_.empty()) count_->clear();
    else count_->setText(tr("%1 found").arg(match_count()));
}

}  // namespace vestrel
