#pragma once

// Datasets of the screens. A dataset runs its query on the session connection and keeps
// the rows on the server; the screen browses, edits, inserts and deletes them, and every
// change is written back at once to the base table (the source table of the columns).
//
// Write-back: only columns of the base table are written, by the old key values (the
// table's primary key unless KeyFields says otherwise). An update sets only the changed
// columns and its WHERE also compares them to their old values; a delete compares every
// fetched column. When no row matches, another session changed or deleted the record:
// the user is told, nothing is overwritten and the edit stays open so it can be cancelled.
// A post or delete runs in a transaction scope of the connection; when the screen has
// opened one around it (to write side rows in its after-post, say), it joins that scope,
// and if the scope is rolled back the dataset returns to what the database holds, with the
// user's typed values back in the edit.
//
// Property names: the system's published names lose their leading underscore, which C++
// reserves before an upper-case letter: _AllowAdd is AllowAdd, _PostedMsg_a is
// PostedMsg_a, _SQLSelect is SQLSelect, and so on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/R27_AdoDB.h"
#include "library/R58_Fields.h"
#include "platform/db/connection.h"

namespace velmora::library {

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };

// How a field named in a dataset is to be made each time the dataset opens.
struct FieldSetup {
    std::function<std::unique_ptr<TField>()> make;  // a special field class, or none
    TField::Event OnValidate;
    TField::Event OnChange;
    bool ReadOnly = false;
    bool calculated = false;
    TFieldType calcType = ftUnknown;
};

class DataSet : private Tr27AdoConnection::DataSetLink {
public:
    using Event = std::function<void(DataSet&)>;

    explicit DataSet(Tr27AdoConnection* connection = nullptr);
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    std::string Name = "db";  // component name, for messages
    std::string OwnerName;    // the screen's name, for messages
    // The owner screen's direction chooses the language of messages; unset, the
    // application's.
    std::optional<bool> OwnerRightToLeft;
    FormatSettings Formats;

    void SetConnection(Tr27AdoConnection* connection);
    Tr27AdoConnection* Connection() const { return conn_; }

    // The query, with `?` markers for Parameters. Changes take effect at the next Open.
    std::string CommandText;
    db::Params Parameters;
    // Refuses edits, inserts and deletes.
    bool ReadOnly = false;

    // The table written back; empty: the source table of the first column that has one.
    std::string BaseTable;
    // Key columns separated by ";"; empty: the base table's primary key.
    std::string KeyFields;

    // Fields made in every Open: a special class, events, calculated fields.
    FieldSetup& DefineField(const std::string& name);
    template <class F, class... Args>
    FieldSetup& DefineField(const std::string& name, Args... args) {
        auto& s = DefineField(name);
        s.make = [=] { return std::make_unique<F>(args...); };
        return s;
    }
    FieldSetup& AddCalcField(const std::string& name, TFieldType type);

    // ---- state ----
    void Open();
    void Close();
    bool Active() const { return state_ != dsInactive; }
    TDataSetState State() const { return state_; }
    bool Modified() const { return modified_; }

    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Posts a modified edit, cancels an unmodified one.
    void CheckBrowseMode();

    // ---- navigation ----
    void First();
    void Prior();
    void Next();
    void Last();
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return view_.empty(); }
    int RecordCount() const { return static_cast<int>(view_.size()); }
    // 1-based position among the rows shown; 0 when there is none.
    int RecNo() const;
    void SetRecNo(int recNo);
    // Fields separated by ";", one value each; moves to the first row that matches.
    bool Locate(const std::string& keyFields, const std::vector<db::Value>& values,
                unsigned options = 0);
    bool Locate(const std::string& keyField, const db::Value& value, unsigned options = 0) {
        return Locate(keyField, std::vector<db::Value>{value}, options);
    }
    // Runs the query again and returns to the same record (by key) when it is still there.
    void Refresh();
    // Changes whenever the dataset opens, closes or reloads its rows.
    std::uint64_t Generation() const { return generation_; }
    // Changes whenever the rows shown are chosen again (the filter included), so that a view
    // of them can tell that the same number of rows may now be other rows.
    std::uint64_t ViewGeneration() const { return viewGeneration_; }

    // ---- client-side filter ----
    // The predicate sees the dataset positioned on the row it judges.
    void SetFilter(std::function<bool(DataSet&)> accept);
    void SetFiltered(bool filtered);
    bool Filtered() const { return filtered_; }

    // ---- fields ----
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField& Fields(int index) const { return *fields_.at(static_cast<std::size_t>(index)); }
    // By name ignoring case; FieldByName throws EDatabaseError when there is none.
    TField* FindField(std::string_view name) const;
    TField& FieldByName(std::string_view name) const;
    // A row shown (0-based) without moving to it, for grids.
    const db::Value& ValueAt(int row, const TField& field) const;
    // Runs read with the fields showing a row (0-based) without moving to it, for grids that
    // show what a screen computes from a row: no event fires and no field may be written.
    void ReadRow(int row, const std::function<void()>& read);

    // ---- events ----
    Event BeforeOpen, AfterOpen;
    Event BeforeInsert, AfterInsert, OnNewRecord;
    Event BeforeEdit, AfterEdit;
    Event BeforePost, AfterPost;
    Event BeforeCancel, AfterCancel;
    Event BeforeDelete, AfterDelete;
    Event BeforeScroll, AfterScroll;
    Event OnCalcFields;

    // The unit of work around the write of a post or a delete, run after BeforePost or
    // BeforeDelete: the screen runs `write` inside its own transaction (one that draws the
    // new number and re-reads under its lock what it checks). Unset, the write runs alone.
    // A refusal inside the unit leaves the record as it was before the post or delete.
    using WriteUnit = std::function<void(DataSet&, const std::function<void()>& write)>;
    WriteUnit PostUnit, DeleteUnit;

  protected:
    // The steps before an insert, edit or delete; the defaults run the screen's events.
    virtual void DoBeforeInsert();
    virtual void DoBeforeEdit();
    virtual void DoBeforeDelete();

    // Language of the messages.
    bool RightToLeft() const;
    // Shows the message in the library's error box and aborts silently.
    [[noreturn]] void Refuse(const std::string& arabic, const std::string& english) const;
    // Throws EDatabaseError with the message.
    [[noreturn]] void Fail(const std::string& arabic, const std::string& english) const;
    std::string Bi(const std::string& arabic, const std::string& english) const {
        return RightToLeft() ? arabic : english;
    }

    // Sum of a field over every row the dataset holds, whether the filter shows it or not,
    // as stored (a record being edited counts as it was read); exact for amounts; a null
    // counts 0; 0 without such a field. The current record does not move.
    double CalcFieldSum(const std::string& fieldName) const;
    db::Money CalcFieldSumMoney(const std::string& fieldName) const;

private:
    friend class TField;
    struct Row {
        std::vector<db::Value> values;
        std::vector<db::Value> calc;
    };
    struct Record {
        std::vector<db::Value>* values = nullptr;
        std::vector<db::Value>* calc = nullptr;
    };
    struct TableColumn {
        std::string name;
        std::string declaredType;
        db::ValueType type = db::ValueType::Null;
        int size = 0;  // text length, 0 unlimited
        bool notNull = false;
        bool hasDefault = false;
        int keyPosition = 0;  // 1-based place in the primary key, 0 when not in it
    };
    struct WritePlan {
        std::string table;
        std::vector<TableColumn> columns;
        std::vector<int> columnOfField;  // per data field: index into columns, or -1
        std::vector<int> keyFields;      // data field indices
    };
    struct Undo;

    // DataSetLink
    void ConnectionRefresh() override;
    void ConnectionGone() override;

    void checkActive() const;
    void checkWritable() const;
    Record current();
    const db::Value& readValue(const TField& field);
    const db::Value& storedValue(const Row& row, const TField& field) const;
    db::Value oldValue(const TField& field);
    void writeValue(TField& field, const db::Value& value);

    db::Result runQuery();
    void loadRows(db::Result&& result);
    void makeFields(const std::vector<db::Column>& columns);
    void calcRow(Row& row);
    void calcBuffer();
    void applyFilter();
    bool accepts(Row& row);
    void scrollTo(std::size_t index, bool bof, bool eof);
    void beginInsert(bool append);
    void fire(const Event& e) {
        if (e) e(*this);
    }

    // The write plan; quiet: none instead of a message when it cannot be made.
    const WritePlan* plan(bool quiet = false);
    db::Value bindable(const TField& field, const TableColumn& column, const db::Value& v) const;
    void validateRequired(const std::vector<int>& fields, bool inserting) const;
    void postEdit();
    void postInsert();
    void deleteRow();
    std::int64_t writeInScope(const std::string& sql, const db::Params& params,
                              std::function<void(db::Connection&)> after, bool& joined);
    std::string compareSql(const TableColumn& column, const db::Value& old,
                           db::Params& params) const;
    [[noreturn]] void refuseConflict(std::int64_t affected) const;
    void remember(Undo undo);
    void transactionEnded(bool committed);

    Tr27AdoConnection* conn_ = nullptr;
    TDataSetState state_ = dsInactive;
    std::vector<std::unique_ptr<FieldSetup>> setups_;
    std::vector<std::string> setupNames_;
    std::vector<db::Column> columns_;
    std::vector<std::unique_ptr<TField>> fields_;
    std::size_t dataFields_ = 0;

    std::vector<std::unique_ptr<Row>> rows_;  // in query order
    std::vector<Row*> view_;                  // the rows the filter lets through
    std::size_t cur_ = 0;
    bool bof_ = true;
    bool eof_ = true;

    std::vector<db::Value> buffer_;  // the record being edited or inserted
    std::vector<db::Value> bufferCalc_;
    std::size_t insertAt_ = 0;
    bool modified_ = false;
    Record eval_;  // a row being filtered or calculated
    bool calculating_ = false;

    std::function<bool(DataSet&)> filter_;
    bool filtered_ = false;

    std::optional<WritePlan> plan_;
    std::vector<Undo> undo_;
    std::uint64_t generation_ = 0;  // changes whenever the rows are reloaded
    std::uint64_t viewGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

enum Tr58CheckModeType { cm_None, cm_Delete, cm_Edit, cm_All };

// The dataset of every data screen: refuses what its flags forbid, locks posted records,
// refuses changes to records that other rows depend on and asks before a delete.
class Tr58ADODataSet : public DataSet {
public:
    using DataSet::DataSet;

    bool AllowAdd = true;
    bool AllowEdit = true;
    bool AllowDel = true;
    bool ConfirmDel = false;
    std::string ConfirmFieldA, ConfirmFieldE;
    Tr58CheckModeType CheckMode = cm_None;
    std::string CheckSQL, CheckFields, CheckTable;
    std::string PostedField;
    std::string PostedMsg_a, PostedMsg_e;
    std::string SQLSelect, SQLWhere, SQLOrder;

    void BuildSQL();
    using DataSet::CalcFieldSum;
    using DataSet::CalcFieldSumMoney;

protected:
    void DoBeforeInsert() override;
    void DoBeforeEdit() override;
    void DoBeforeDelete() override;

private:
    void checkPosted();
    void checkRelatedData();
};

// A query with its SQL built from three parts.
class Tr58AdoQuery : public DataSet {
public:
    using DataSet::DataSet;

    std::string SQLSelect, SQLWhere, SQLOrder;

    void BuildSQL();
    using DataSet::CalcFieldSum;
    using DataSet::CalcFieldSumMoney;
};

// Select + " Where " + where + " Order By " + order, the blank parts left out; the current
// text when select is blank.
std::string BuildSQLText(const std::string& select, const std::string& where,
                         const std::string& order, const std::string& current);

}  // namespace velmora::library
