// Control of the test PKCS#11 module, for tests.
//
// The module (libcps_pkcs11_sim.so) exports C_GetFunctionList and nothing else, with a
// v2.40 function list in the Linux ABI; it keeps no state: every entry point forwards to
// libpkcs11fake.so, which a test program links (CMake target pkcs11_double), so the
// state below is shared with the test and outlives every dlclose of the module.
//
// What it models: slots described "PSS Reader on " + a reader name padded with blanks
// to 64 (ids stable), a token whose presence a test-given function decides (no card →
// CKR_TOKEN_NOT_PRESENT, a card that is not a CPS → CKR_TOKEN_NOT_RECOGNIZED), public
// and private objects (label, class, DER value), the user PIN with its tries before
// lock, the keypad's answer for C_Login without a PIN, scripted answers, a call log
// with the pApplication text, and checks of the caller's use (CKF_SERIAL_SESSION, an
// 8-byte CKA_CLASS, one search at a time, C_FindObjectsFinal after each search).
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace sim::pkcs11 {

using Bytes = std::vector<std::uint8_t>;

// What a reader holds, as the module sees it.
enum class Token { Absent, Cps, OtherCard };

struct Object {
    std::string label;
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    Bytes value;
    bool isPrivate = false;
};

struct Call {
    std::string function; // "C_OpenSession", ...
    std::string details;  // arguments worth asserting, e.g. "slot=1 flags=0x4 app=NOLT_..."
    CK_RV rv;
};

// Back to no slot, no object, PIN "1234" with 3 tries, keypad OK, versions 2.40 and
// 5.4, every reader holding a CPS, no script, empty log, not initialised.
void Reset();

// A slot of the reader `reader` ("PSS Reader on " + reader, blank-padded to 64).
void AddSlot(CK_SLOT_ID id, const std::string& reader);
// A slot with a description of its own (blank-padded to 64, cut at 64).
void AddSlotDescription(CK_SLOT_ID id, const std::string& description);
void RemoveSlots();

// Decides what each reader holds (by the reader name of its slot; the whole
// description for a slot without the prefix). Default: a CPS everywhere.
void SetTokenSource(std::function<Token(const std::string& reader)> source);

// Objects on every token.
void AddObject(const Object& object);

void SetPin(const std::string& pin, int triesBeforeLock);
int TriesLeft();
// What C_Login answers when no PIN is given (the reader's keypad asks).
void SetKeypadResult(CK_RV rv);
void SetVersions(CK_VERSION cryptoki, CK_VERSION library);

// The next `times` calls of `function` ("C_Finalize", ...) answer `rv` and do nothing;
// a scripted CKR_OK lets that call behave normally (to reach a later call).
void Script(const std::string& function, CK_RV rv, int times = 1);

std::vector<Call> Calls();
std::vector<std::string> CallNames();
std::size_t CallCount(const std::string& function);
void ClearCalls();
// Misuses seen (wrong session flags, a CKA_CLASS not 8 bytes, a search left open,
// scripted answers left over); empty when the caller behaved.
std::vector<std::string> Problems();
// Sessions open now, and whether the module is initialised.
std::size_t OpenSessions();
bool Initialised();
// The user is logged in on the token of `slot`.
bool LoggedIn(CK_SLOT_ID slot);

// The module's entry point table (what the module's C_GetFunctionList gives).
CK_FUNCTION_LIST* FunctionList();

} // namespace sim::pkcs11

#pragma GCC visibility pop
