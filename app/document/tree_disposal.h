// SPDX-License-Identifier: GPL-3.0-or-later
// Freeing big trees off the thread that lets go of them.
//
// A tree of a million channels is millions of heap blocks: freeing it takes
// a second or more, which on the UI thread is a freeze each time a playlist
// is closed or replaced. What is handed over here is freed by one background
// thread instead.
//
// That is safe because tree nodes and texts are held by counted handles with
// atomic counts: the thread frees only what nothing else holds. A node a
// plug-in's proxy still refers to (or a row, or an edit) keeps its count
// above one; the thread then only lets go of its own reference, never
// touches what is below, and the last holder frees it later on its own
// thread. Whoever hands something over must keep no plain pointer into it.
//
// Lifetime: the thread starts with the first hand-over and is never joined.
// At process exit whatever is still waiting is left to the operating system,
// as vestrel-tool leaves its tree.
#pragma once

#include <memory>
#include <utility>

namespace vestrel {

class Disposal {
public:
    virtual ~Disposal() = default;
};

// Anything that owns tree nodes: values, vectors of rows, edits.
template <class T>
class DisposalOf final : public Disposal {
public:
    explicit DisposalOf(T held) : held_(std::move(held)) {}

private:
    T held_;
};

void dispose_later(std::unique_ptr<Disposal> held);

template <class T>
void dispose_later(T held) {
    dispose_later(std::unique_ptr<Disposal>(new DisposalOf<T>(std::move(held))));
}

// Returns once everything handed over so far has been freed (tests and
// benchmarks that measure or check memory).
void wait_for_disposal();

}  // namespace vestrel
