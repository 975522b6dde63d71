// Groups many registry calls on one root into a single transaction of its store.
#include "platform/registry/RegistryTransaction.h"

#include <sqlite3.h>

#include <vector>

#include "platform/registry/Store.h"
#include "platform/registry/store_location.h"

namespace {

thread_local std::vector<Store*> t_active;

}  // namespace

RegistryTransaction::RegistryTransaction(HKEY root) {
    if (root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER) {
        status_ = ERROR_INVALID_HANDLE;
        return;
    }
    const std::string path = StorePath(root == HKEY_LOCAL_MACHINE);
    if (Active(path)) {
        status_ = ERROR_INVALID_PARAMETER;
        return;
    }
    try {
        store_ = std::make_unique<Store>(path);
        // A store this user may only read still gives a snapshot to read from; its writes
        // then fail one by one.
        store_->Execute(sqlite3_db_readonly(store_->Handle(), "main") == 1 ? "BEGIN"
                                                                           : "BEGIN IMMEDIATE");
        open_ = true;
        t_active.push_back(store_.get());
    } catch (const StoreError& e) {
        store_.reset();
        status_ = e.code;
    } catch (const std::bad_alloc&) {
        store_.reset();
        status_ = ERROR_NOT_ENOUGH_MEMORY;
    }
}

RegistryTransaction::~RegistryTransaction() {
    if (!store_) return;
    std::erase(t_active, store_.get());
    if (open_) sqlite3_exec(store_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

LONG RegistryTransaction::Commit() {
    if (!open_) return status_ == ERROR_SUCCESS ? ERROR_INVALID_PARAMETER : status_;
    std::erase(t_active, store_.get());
    open_ = false;
    // Rolled back by the library after a call's failure, which the store's last error tells;
    // COMMIT would only say that no transaction is active.
    if (store_->TransactionLost()) return ERROR_CANTWRITE;
    try {
        store_->Execute("COMMIT");
        // A group writes much at once: fold it into the database now, so that later calls
        // do not each read it back from the WAL. Busy readers only postpone this.
        sqlite3_wal_checkpoint_v2(store_->Handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                  nullptr);
        return ERROR_SUCCESS;
    } catch (const StoreError& e) {
        sqlite3_exec(store_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        return e.code;
    }
}

Store* RegistryTransaction::Active(const std::string& path) {
    for (Store* store : t_active)
        if (store->Path() == path) return store;
    return nullptr;
}
