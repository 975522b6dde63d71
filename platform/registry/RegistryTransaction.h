// Groups many registry calls on one root into a single transaction of its store.
#pragma once

#include <memory>
#include <string>

#include "platform/registry/Registry.h"

class Store;

// While it lives, every call this thread makes on root's store joins one transaction,
// which holds the store's write lock; Commit makes all of it durable at once, and going
// out of scope without Commit undoes all of it. A call that fails inside the group is
// undone alone, as it would be outside. One group per store per thread.
class RegistryTransaction {
public:
    // root: HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
    explicit RegistryTransaction(HKEY root);
    ~RegistryTransaction();
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;

    // ERROR_SUCCESS when the transaction began; otherwise why not (RegLastStoreError says
    // more), and the calls go on alone, each its own transaction.
    LONG Status() const { return status_; }
    // Makes the group's work durable. ERROR_SUCCESS, or why nothing of it was kept.
    LONG Commit();

    // The store of this thread's open group for the database at path, if any.
    static Store* Active(const std::string& path);

private:
    std::unique_ptr<Store> store_;
    LONG status_ = ERROR_SUCCESS;
    bool open_ = false;
};
