#pragma once

// The vehicle form: one car of the fleet, keyed by its plate.
//
// The plate key is the plate's number and letters written together ("1234ABC"); Latin
// letters are kept upper-case so that one plate cannot be stored twice in two spellings.
// A save is one transaction: the checks that read other rows (plate taken, car in use) run
// inside it. A car that contracts or repairs refer to keeps its identity: the identity panel
// is locked and the save refuses a plate change that reaches the server anyway. The status
// offered is one a person may set; Rented and Movement belong to contracts and movements.

#include <array>
#include <functional>
#include <string>

#include "core/ListImage.h"
#include "core/ScreenFrame.h"

namespace velmora::masterdata {

class TVehicleEdit : public core::ScreenForm {
  public:
    // Registered; the rights the form checks are those of the vehicles list.
    static constexpr const char* kScreenKey = "Vehicle_Edit";
    static constexpr const char* kRightsKey = "Vehicle_List";

    // The form's messages (holder "Fx"), by number.
    enum Message {
        kMissingData = 1,
        kBadLicenseDate = 2,
        kPlateTakenElsewhere = 3,  // raised by no check; kept with the table
        kPlateTaken = 4,
        kNoInsurancePhoto = 5,
        kNoFormPhoto = 6,
        kBadPlate = 7,
        kInUseKeepsPlate = 8,
        kStatusNotByHand = 9,
    };
    // Holder "Msg": asked before a picture is cleared.
    static constexpr int kMsgImageCleaned = 104;

    TVehicleEdit();

    // The plate asked for when the form opened ("0": a new car).
    std::string Plate = "0";

    // The open step: the car Plate names, or a new one.
    void OpenData();

    core::DataSetSlot& db;

    // The plate key of a number (empty: 0) and letters, Latin letters upper-cased; "" when
    // the number is not a whole number of 0 or more, the letters hold anything but letters,
    // or the key would pass 10 characters.
    static std::string PlateKey(const std::string& number, const std::string& letters);

  private:
    void build();
    void makeDataSet();
    // A record shown: a stored car, or a new one being typed.
    bool hasRow() const;
    // Buttons, locks, pictures and the look-ups' names for the record.
    void showRecord();
    void showNames();
    void showPictures();
    void pick(int lookup);
    void closeWithOk();
    void cancelAndClose();

    void upload(int slot, const std::string& fileName, const std::string& data,
                core::PictureSource source);
    void clearPicture(int slot);

    // The save: the ordered checks inside the saving transaction.
    void saveUnit(library::DataSet& ds, const std::function<void()>& write);
    void check(db::Connection& conn, library::DataSet& ds);
    [[noreturn]] void refuse(int message);

    std::array<core::TList_Image, 3> images_;
};

// Opens the car with that plate ("0" or "" for a new car) when the session has a current
// branch; done gets the form and its modal result when it closes. The caller checks "Add"
// or "Edit" on the vehicles list first; the form checks them again when it writes.
void EditVehicle(std::function<void(TVehicleEdit&, int)> done, const std::string& plate);

}  // namespace velmora::masterdata
