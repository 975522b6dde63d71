// The transaction of one registry call: its own, or a step of the thread's open group.
#pragma once

#include <memory>
#include <string>

class Store;

class StoreCall {
public:
    // Opens the store at path (or joins the thread's group on it) and begins. A call that
    // writes takes the write lock at once, so it waits its turn instead of failing midway.
    // Throws StoreError.
    StoreCall(const std::string& path, bool writes);
    // Undoes the call's work unless Commit ran.
    ~StoreCall();
    StoreCall(const StoreCall&) = delete;
    StoreCall& operator=(const StoreCall&) = delete;

    Store& Db() { return *store_; }
    void Commit();  // throws StoreError

private:
    std::unique_ptr<Store> own_;
    Store* store_ = nullptr;
    bool open_ = false;
};
