// The transaction of one registry call: its own, or a step of the thread's open group.
#include "platform/registry/StoreCall.h"

#include <sqlite3.h>

#include "platform/registry/RegistryTransaction.h"
#include "platform/registry/Store.h"

StoreCall::StoreCall(const std::string& path, bool writes) {
    store_ = RegistryTransaction::Active(path);
    if (store_) {
        // The group has failed, and a call now would begin a transaction of its own.
        if (store_->TransactionLost()) throw StoreError{ERROR_CANTWRITE, RegLastStoreError()};
        store_->Execute("SAVEPOINT call");
    } else {
        own_ = std::make_unique<Store>(path);
        store_ = own_.get();
        store_->Execute(writes ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    open_ = true;
}

StoreCall::~StoreCall() {
    if (!open_) return;
    if (own_)
        sqlite3_exec(store_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    else
        sqlite3_exec(store_->Handle(), "ROLLBACK TO call; RELEASE call", nullptr, nullptr, nullptr);
}

void StoreCall::Commit() {
    store_->Execute(own_ ? "COMMIT" : "RELEASE call");
    // Not reached when Execute throws, so the destructor then still rolls back.
    open_ = false;
}
