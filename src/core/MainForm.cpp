#include "core/MainForm.h"

#include "core/ConnectionSettings.h"
#include "core/DatabaseUpgrade.h"
#include "core/MainModule.h"

namespace velmora::core {

TMainForm::TMainForm() : ui::Form("MainForm") {
    SetFillsPage(true);
    OnShow = [] { ConnectMainModule(UniMainModule()); };
}

void ConnectMainModule(TUniMainModule& module) {
    if (!module.Conn.Connected()) {
        module.DBConnector = std::make_unique<TOrvelAdoConnection>(module);
        module.DBConnector->BiDiMode = module.RTL;
        module.DBConnector->DoConnectDB();
    }
    UpgradeDatabase(module);
}

}  // namespace velmora::core
