#pragma once

// The connection wizard: defines a connection, creates its database when asked, and saves
// it; the session connects with it at its next connection attempt.

namespace velmora::core {

class TUniMainModule;

// Shows the wizard in the session without waiting for it. Callers have checked that the
// session presented the set-up token.
void ShowNewConnectionWizard(TUniMainModule& module);

}  // namespace velmora::core
