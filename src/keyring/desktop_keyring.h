#pragma once

// The desktop's keyring (Secret Service or KWallet on Linux, the credential store on Windows) as
// the place for the data folders' database keys.

namespace quorlin {

// Makes the desktop keyring the place every database opening of this process consults, when this
// build has keyring support. Reaching it is tried lazily, at the first opening; when it cannot be
// reached (no D-Bus session: a terminal over ssh, a test run, a build machine) keys go to key
// files. QUORLIN2_KEYRING=off keeps them in key files on purpose (a machine whose keyring would
// ask for its password where nobody can answer).
void installDesktopKeyring();

} // namespace quorlin
