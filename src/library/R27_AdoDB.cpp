#include "library/R27_AdoDB.h"

#include <algorithm>
#include <utility>

namespace velmora::library {

Tr27AdoConnection::Tr27AdoConnection() = default;
Tr27AdoConnection::Tr27AdoConnection(db::ConnectionInfo info) : info_(std::move(info)) {}
Tr27AdoConnection::~Tr27AdoConnection() {
    for (auto* ds : std::vector<DataSetLink*>(dataSets_)) ds->ConnectionGone();
}

void Tr27AdoConnection::SetConnectionInfo(db::ConnectionInfo info) {
    Close();
    info_ = std::move(info);
    pool_.reset();
}

void Tr27AdoConnection::Open() {
    if (connected_) {
        ++totalUsers_;
        return;
    }
    pool_ = db::Pool::forDatabase(info_);
    auto lease = pool_->acquire();  // proves the database can be reached
    connected_ = true;
    ++totalUsers_;
}

void Tr27AdoConnection::Close() {
    if (!connected_) return;
    scopeLease_.reset();
    scopeDepth_ = 0;
    for (auto& hook : std::exchange(endHooks_, {})) {
        try {
            hook(false);
        } catch (...) {
        }
    }
    settings_.reset();
    connected_ = false;
    if (totalUsers_ > 0) --totalUsers_;
}

void Tr27AdoConnection::SetConnected(bool value) {
    if (value) {
        Open();
    } else {
        Close();
    }
}

db::Lease Tr27AdoConnection::acquire() {
    if (!connected_ || !pool_) throw db::DbError(db::DbError::Kind::Other, "Connection is closed");
    return pool_->acquire();
}

Tr27AdoConnection::TransactionScope::TransactionScope(Tr27AdoConnection& conn, db::TxMode mode)
    : conn_(conn) {
    if (conn_.scopeDepth_ == 0) {
        auto lease = std::make_unique<db::Lease>(conn_.acquire());
        (*lease)->begin(mode);
        conn_.scopeLease_ = std::move(lease);
        conn_.scopeFailed_ = false;
        outermost_ = true;
    }
    ++conn_.scopeDepth_;
}

Tr27AdoConnection::TransactionScope::~TransactionScope() {
    if (!done_) conn_.scopeFailed_ = true;
    --conn_.scopeDepth_;
    if (outermost_) {
        if (!done_ && conn_.scopeLease_) {
            try {
                (*conn_.scopeLease_)->rollback();
            } catch (...) {
            }
            // The cached Settings rows may hold what was just rolled back.
            conn_.settings_.reset();
        }
        conn_.scopeLease_.reset();
        auto hooks = std::move(conn_.endHooks_);
        conn_.endHooks_.clear();
        for (auto& hook : hooks) {
            try {
                hook(committed_);
            } catch (...) {
            }
        }
    }
}

void Tr27AdoConnection::TransactionScope::Commit() {
    done_ = true;
    if (!outermost_) return;
    if (conn_.scopeFailed_) {
        // An inner scope ended without committing: the whole unit is void.
        (*conn_.scopeLease_)->rollback();
        conn_.settings_.reset();
        throw db::DbError(db::DbError::Kind::Other, "transaction rolled back by an inner failure");
    }
    (*conn_.scopeLease_)->commit();
    committed_ = true;
}

void Tr27AdoConnection::AtTransactionEnd(std::function<void(bool committed)> f) {
    if (InTransaction()) {
        endHooks_.push_back(std::move(f));
    } else {
        f(true);
    }
}

void Tr27AdoConnection::AttachDataSet(DataSetLink* dataSet) {
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) {
        dataSets_.push_back(dataSet);
    }
}

void Tr27AdoConnection::DetachDataSet(DataSetLink* dataSet) {
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

void Tr27AdoConnection::Refresh() {
    // A dataset may close or go while others refresh; work on a copy of the list.
    for (auto* ds : std::vector<DataSetLink*>(dataSets_)) {
        if (std::find(dataSets_.begin(), dataSets_.end(), ds) == dataSets_.end()) continue;
        try {
            ds->ConnectionRefresh();
        } catch (...) {
            // a dataset that fails is skipped
        }
    }
}

}  // namespace velmora::library
