#pragma once

// Rows a rental operation's test starts from: customers that may rent, vehicles, and a new
// contract typed into a dataset as the contract screen leaves it before its save.

#include <cstdint>
#include <string>

#include "library/R58_Ado.h"
#include "platform/db/connection.h"
#include "platform/db/money.h"

namespace velmora::test {

// Branches 1 "Main" and 2 "Jeddah", maker 1 Toyota and its model 1 Corolla, named in both
// languages.
void InsertTwoBranchesAndAModel(db::Connection& conn);

// A customer of the branch whose driving licence runs to licenceEnd (0: none given).
void InsertRentalCustomer(db::Connection& conn, std::int32_t branch, std::int64_t customer,
                          std::int32_t licenceEnd = 20301231);

// A vehicle of the branch in the given state (0 available, 1 rented, ...), with its rates.
void InsertRentalVehicle(db::Connection& conn, std::int32_t branch, const std::string& plate,
                         std::int32_t status = 0);

// A new contract: three days at 100, 200 km a day at 0.5, handed over on 2024-03-01 09:30.
struct NewContract {
    std::int32_t Branch_id = 1;
    std::int64_t Cust_id = 7;
    std::string Vehicle_id = "A-1";
    std::int32_t Out_date = 20240301;
    std::int32_t Freq = 3;
    std::int32_t Rate_id = 0;
    db::Money Rate = db::Money::fromInt(100);
    db::Money Paid;  // the down payment
    std::int32_t Out_user = 4;
};

// Inserts a row into ds (a dataset on Contracts) and types the contract into it; the
// number is left 0, as the save draws it.
void TypeNewContract(library::DataSet& ds, const NewContract& contract = {});

}  // namespace velmora::test
