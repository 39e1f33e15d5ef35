// Which secret a sign-in question asks for; the store keeps each kind under
// its own keychain account.
#pragma once

namespace tessaly::asker {

enum class SecretKind { Password, Passphrase };

}  // namespace tessaly::asker
