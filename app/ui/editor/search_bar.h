// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's search field (Ctrl+F), hidden until asked for.
//
// It lies over the top of the level list. In the level mode it filters the
// rows of the level shown as the user types; in the "Everywhere" mode a list
// of matches from the whole tree, each with its group path and the fields
// that matched, covers the level list instead (channels that only their
// group-title matched are listed as their group, once). The lookups run off the UI thread on an index of folded
// text; an answer for anything but the latest keystroke is dropped. A big
// index is built off the UI thread too: the UI thread only takes the texts
// from the tree, a few milliseconds at a time, and a worker folds them; an
// edit meanwhile starts the build again. Enter
// (or a double click on a match) shows the match's level with its row
// selected, or, for a group its channels' group-title matched, that group's
// own level; Escape clears the field and hides it.
#pragma once

#include "app/document/tree_search.h"
#include "app/ui/editor/editor_custom_listitems.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace vestrel {

class SearchResultsModel;

class SearchBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    // Indexes of up to this many entries are built at once on the UI thread
    // (a few milliseconds); bigger ones in the background.
    static constexpr std::size_t kBuildAtOnce = 20000;
    // The most time one slice of gathering a big index takes on the UI thread.
    static constexpr int kSliceMs = 4;
    static constexpr std::size_t kGatherStep = 2048;  // entries between two looks at the clock
    // The most matches the everywhere list holds; the count still says how many there are.
    static constexpr std::size_t kMaxListed = 100000;

    // list_controller: the editor's list; the bar lies over its view.
    SearchBar(EditorCustomQListItems* list_controller, QWidget* parent);
    ~SearchBar() override;

    // Shows the field with the keys in it (everywhere: the tree mode).
    void open_search(bool everywhere);
    // Empties the field, hides it and shows every row again.
    void close_search();
    bool is_open() const { return isVisible(); }

    void set_query(const QString& text);
    void set_everywhere(bool everywhere);
    bool everywhere() const;
    // Shows the match at row of the answer (the everywhere list's row, or
    // the level's filtered rows) in its level, selected; closes the search.
    bool open_match(int row);

    QLineEdit* field() const { return field_; }
    QListView* results_view() const { return results_; }
    QLabel* count_label() const { return count_; }
    // The answer shown (the everywhere list's rows, or the level's rows
    // shown), and whether a search is still running.
    std::size_t match_count() const { return rows_ ? rows_->size() : hits_ ? hits_->size() : 0; }
    bool searching() const { return running_ != nullptr || build_ != nullptr; }

signals:
    // After an answer has been shown (tests wait for it).
    void results_shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Answer;
    void place();
    void start_search();
    void show_answer(std::uint64_t generation, std::shared_ptr<const std::vector<std::uint32_t>> hits,
                     std::shared_ptr<const std::vector<SearchResult>> rows, const std::string& query);
    // The index for the mode and level shown at the list's revision, or null
    // while it is being built (a build is then under way: index_built()
    // answers the query typed meanwhile).
    std::shared_ptr<const SearchIndex> ready_index();
    bool index_fresh() const;
    // Starts building the index that ready_index() lacks. A small one is
    // built at once; a big one is gathered from the tree in slices of at most
    // a few milliseconds per turn of the event loop and folded on a worker.
    void request_index();
    void cancel_build();
    void gather_slice(std::uint64_t build_id);
    void index_built(std::uint64_t build_id, std::shared_ptr<const SearchIndex> index);
    std::shared_ptr<const EditorCustomQListItems::RowFilter> level_filter(const std::vector<std::string>& path,
                                                                          std::uint64_t revision);
    std::shared_ptr<const EditorCustomQListItems::RowFilter> mask_of(const std::vector<std::uint32_t>* hits,
                                                                     const SearchIndex* index) const;
    void update_count();

    QPointer<EditorCustomQListItems> list_controller_;
    QLineEdit* field_ = nullptr;
    QCheckBox* everywhere_box_ = nullptr;
    QLabel* count_ = nullptr;
    QListView* results_ = nullptr;
    SearchResultsModel* model_ = nullptr;

    // The index and what it was built for.
    std::shared_ptr<const SearchIndex> index_;
    bool index_everywhere_ = false;
    std::vector<std::string> index_path_;
    std::uint64_t index_revision_ = 0;

    // The index being built, and what for.
    struct Build {
        std::uint64_t id = 0;
        bool everywhere = false;
        std::vector<std::string> path;
        std::uint64_t revision = 0;
        std::unique_ptr<SearchGatherer> gatherer;  // null once the fold runs
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    std::unique_ptr<Build> build_;
    std::uint64_t build_ids_ = 0;

    std::string query_;  // folded
    // The answer shown and the query it answers (for narrowing).
    std::shared_ptr<const std::vector<std::uint32_t>> hits_;
    std::shared_ptr<const std::vector<SearchResult>> rows_;  // the everywhere list, made from hits_
    std::string hits_query_;
    std::shared_ptr<const SearchIndex> hits_index_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<std::atomic<bool>> running_;  // cancel flag of the search under way
    std::shared_ptr<const EditorCustomQListItems::RowFilter> filter_;
    std::shared_ptr<QPointer<SearchBar>> self_;
    const QObject* watched_view_ = nullptr;  // the list view whose moves and resizes place the bar
};

}  // namespace vestrel
