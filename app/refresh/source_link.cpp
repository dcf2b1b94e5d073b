// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/refresh/source_link.h"

#include "app/document/file_options.h"
#include "app/refresh/refresh_state.h"

namespace vestrel::refresh {

// Links a playlist tree to its source and lets that link be undone. Both link functions end in
// link_to_source; link_to_address first rescues the rules and drop warning share from the old
// state, then writes the new address. LinkSourceEdit wraps link_to_address: its first redo notes
// the values before and after, and later undo and redo calls only swap those noted values.
// linked_address reads the link back, starting from the refresh state.
bool link_fetched_playlist(const Value& root) {
    const Map* m = root.map();
    const Value* source = m ? m->find(kSourceKey) : nullptr;
    if (!source || !source->is_string() || source->str().empty()) return false;
    link_to_source(root, *source);
    return true;
}

void link_to_address(const Value& root, std::string_view remembered_address) {
    Map* m = root.map();
    if (!m) return;
    std::vector<GroupRule> rules;
    double share = kDefaultDropWarningShare;
    // A link made again (another address) keeps what the user set for it.
    try {
        // read_state either gives nothing, gives a state or throws. In the first and last case
        // rules stay empty and share stays kDefaultDropWarningShare.
        if (std::optional<RefreshState> old = read_state(root)) {
            rules = std::move(old->rules);
            share = old->drop_warning_share;
        }
    } catch (const std::runtime_error&) {
        // An unreadable old state is replaced whole.
    }
    const Value address{std::string(remembered_address)};
    // The old state has to be read before this point, because linking replaces it.
    m->set(kSourceKey, address);
    link_to_source(root, address, rules, share);
}

namespace {

class LinkSourceEdit : public Edit {
public:
    explicit LinkSourceEdit(std::string address) : address_(std::move(address)) {}

    bool redo(Value& root) override {
        Map* m = root.map();
        if (!m) return false;
        const std::string_view stamp = kSourceKeyField;
        // Linking runs once only. Repeating it on a later redo could write other stamps than the
        // ones noted, so later runs replay the noted values.
        if (!done_) {
            // Note what linking replaces, then link: the stamps it writes
            // are read back from the records afterwards.
            old_source_ = m->get(kSourceKey);
            old_state_ = m->get(kRefreshStateKey);
            for (const ChannelAt& c : walk_channels(root).channels)
                records_.push_back({c.record, c.record->get(stamp), {}});
            link_to_address(root, address_);
            for (Stamped& s : records_) s.after = s.record->get(stamp);
            new_source_ = m->get(kSourceKey);
            new_state_ = m->get(kRefreshStateKey);
            done_ = true;
            return true;
        }
        // The stamps are written through the record handles kept from the first run, not by
        // walking the tree again.
        for (Stamped& s : records_) s.record->set(stamp, s.after);
        m->set(kSourceKey, new_source_);
        m->set(kRefreshStateKey, new_state_);
        return true;
    }

    void undo(Value& root) override {
        Map* m = root.map();
        if (!m) return;
        const std::string_view stamp = kSourceKeyField;
        for (Stamped& s : records_) {
            // A null noted value means the record had no stamp, so the field is erased rather than
            // left behind holding null. restore() does the same for the two playlist keys.
            if (s.before.is_null()) s.record->erase(stamp);
            else s.record->set(stamp, s.before);
        }
        restore(*m, kSourceKey, old_source_);
        restore(*m, kRefreshStateKey, old_state_);
    }

    std::size_t kept_bytes() const override {
        // The new state is kept parsed (an entry per record); the old one as
        // its text, or parsed: about the same.
        return records_.size() * (sizeof(Stamped) + 2 * sizeof(SnapshotEntry)) +
               (old_state_.is_string() ? old_state_.str().size() : 0);
    }
    EditFocus focus_after_undo() const override { return {}; }
    std::string text() const override { return "Link to source"; }

private:
    struct Stamped {
        MapRef record;
        Value before, after;
    };
    static void restore(Map& m, std::string_view key, const Value& v) {
        if (v.is_null()) m.erase(key);
        else m.set(key, v);
    }

    std::string address_;
    bool done_ = false;
    Value old_source_, old_state_, new_source_, new_state_;
    std::vector<Stamped> records_;
};

}  // namespace

std::unique_ptr<Edit> make_link_edit(std::string remembered_address) {
    return std::make_unique<LinkSourceEdit>(std::move(remembered_address));
}

std::string linked_address(const Value& root) {
    // Without a refresh state the tree counts as not linked, even if kSourceKey is set. With one,
    // the source in the state wins and kSourceKey is only the fallback.
    const std::optional<RefreshState> state = read_state(root);
    if (!state) return {};
    if (state->source.is_string()) return std::string(state->source.str());
    const Map* m = root.map();
    const Value* source = m ? m->find(kSourceKey) : nullptr;
    return source && source->is_string() ? std::string(source->str()) : std::string();
}

}  // namespace vestrel::refresh
