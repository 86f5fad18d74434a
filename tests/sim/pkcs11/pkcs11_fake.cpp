/*
 * Implements an in-process PKCS#11 v2.40 token simulator. The Fake* entry points, reached through
 * the table that FunctionList returns, read and change one process-wide State, and the exported
 * control functions let a test set that state up and inspect it afterwards. Each entry point takes
 * the recursive mutex and may consume a scripted answer. It then checks initialisation, slot,
 * token and session in turn, and returns through Log, so every call lands in the call log with its
 * result. Login is kept per slot, and object handles are positions in the object list plus one.
 */
#include "tests/sim/pkcs11/pkcs11_fake.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace sim::pkcs11 {
namespace {

// Put before the reader name by AddSlot; slots added by AddSlotDescription carry no prefix.
constexpr const char* kPrefix = "PSS Reader on ";

// One reader slot. loggedIn is the user login of its token; every session opened on the slot
// shares it, and C_Logout or C_Finalize clears it.
struct Slot {
    CK_SLOT_ID id;
    std::string description; // unpadded
    std::string reader;      // what the token source is asked about
    bool loggedIn = false;
};

// One open session. searching stays set from C_FindObjectsInit until C_FindObjectsFinal, found
// holds the matching handles, and next indexes the first handle C_FindObjects has not yet
// returned.
struct Session {
    CK_SLOT_ID slot;
    bool searching = false;
    std::vector<CK_OBJECT_HANDLE> found;
    std::size_t next = 0;
};

// Everything the fake remembers; its default member values are exactly what Reset restores.
struct State {
    std::vector<Slot> slots;
    std::vector<Object> objects;
    std::function<Token(const std::string&)> tokenSource;
    std::string pin = "1234";
    // A correct PIN refills triesLeft to maxTries. The counter is shared by every slot, so a
    // locked PIN is locked on all tokens.
    int maxTries = 3;
    int triesLeft = 3;
    // What C_Login answers when no PIN pointer is given; only CKR_OK logs the slot in.
    CK_RV keypad = CKR_OK;
    CK_VERSION cryptoki{2, 40};
    CK_VERSION library{5, 4};
    // Per function name, a queue of answers that Scripted consumes from the front.
    std::map<std::string, std::vector<CK_RV>> script;
    std::vector<Call> calls;
    // Caller misuses noticed while serving calls; Problems adds leftover script entries and open
    // searches to these.
    std::vector<std::string> problems;
    std::map<CK_SESSION_HANDLE, Session> sessions;
    // Handles count up from 1 and are never reused, even after C_Finalize; only Reset starts them
    // at 1 again.
    CK_SESSION_HANDLE nextSession = 1;
    bool initialised = false;
};

// Recursive so code running under the lock on the same thread, such as a token source that calls a
// control function, can take it again without deadlock.
std::recursive_mutex g_mutex;
// The single State, built on first use; callers hold g_mutex while touching it.
State& S()
{
    static State state;
    return state;
}

std::string Hex(CK_ULONG value)
{
    char text[32];
    // Prints without leading zeros, so a flags value of 4 is logged as 0x4.
    std::snprintf(text, sizeof text, "0x%lX", value);
    return text;
}

// Records the call and hands rv back, so every exit can be written as a single return Log(...).
CK_RV Log(const char* function, const std::string& details, CK_RV rv)
{
    S().calls.push_back({function, details, rv});
    return rv;
}

// A scripted answer for `function`, if one is pending.
bool Scripted(const char* function, CK_RV& rv)
{
    // A missing or emptied queue gives no scripted answer. Otherwise the oldest entry is removed
    // and returned, so Script(f, a) followed by Script(f, b) answers a first and b second.
    auto it = S().script.find(function);
    if (it == S().script.end() || it->second.empty()) return false;
    rv = it->second.front();
    it->second.erase(it->second.begin());
    return true;
}

// Linear search; if two slots share an id, the first one added wins.
Slot* FindSlot(CK_SLOT_ID id)
{
    for (Slot& slot : S().slots)
        if (slot.id == id) return &slot;
    return nullptr;
}

// Asks the test's token source about the slot's reader name; when no source is set, every slot
// holds a CPS.
Token TokenOf(const Slot& slot)
{
    return S().tokenSource ? S().tokenSource(slot.reader) : Token::Cps;
}

Session* FindSession(CK_SESSION_HANDLE handle)
{
    auto it = S().sessions.find(handle);
    return it == S().sessions.end() ? nullptr : &it->second;
}

// A session whose token left answers as a card pulled out.
CK_RV CheckSession(CK_SESSION_HANDLE handle, Session*& session)
{
    // Order matters: not initialised outranks a bad handle, and a bad handle outranks a removed
    // card. session stays set even when the card check fails.
    if (!S().initialised) return CKR_CRYPTOKI_NOT_INITIALIZED;
    session = FindSession(handle);
    if (!session) return CKR_SESSION_HANDLE_INVALID;
    Slot* slot = FindSlot(session->slot);
    // A slot dropped by RemoveSlots counts the same as a token that is no longer a CPS.
    if (!slot || TokenOf(*slot) != Token::Cps) return CKR_DEVICE_REMOVED;
    return CKR_OK;
}

// Takes the lock for the rest of the enclosing function and then consumes one scripted answer. A
// non-OK answer is logged and returned before any other check; a scripted CKR_OK is used up and
// the call carries on normally.
#define SCRIPT_OR(name, details)                                                                                       \
    std::lock_guard<std::recursive_mutex> lock(g_mutex);                                                               \
    {                                                                                                                  \
        CK_RV scripted;                                                                                                \
        if (Scripted(name, scripted) && scripted != CKR_OK) return Log(name, details, scripted);                       \
    }

CK_RV FakeInitialize(CK_VOID_PTR)
{
    SCRIPT_OR("C_Initialize", "");
    // A second C_Initialize without a C_Finalize in between is refused and changes nothing.
    if (S().initialised) return Log("C_Initialize", "", CKR_CRYPTOKI_ALREADY_INITIALIZED);
    S().initialised = true;
    return Log("C_Initialize", "", CKR_OK);
}

CK_RV FakeFinalize(CK_VOID_PTR)
{
    SCRIPT_OR("C_Finalize", "");
    if (!S().initialised) return Log("C_Finalize", "", CKR_CRYPTOKI_NOT_INITIALIZED);
    S().initialised = false;
    // Drops all sessions and logins but keeps slots, objects, PIN tries, script and log, so a
    // later C_Initialize sees the same tokens.
    S().sessions.clear();
    for (Slot& slot : S().slots) slot.loggedIn = false;
    return Log("C_Finalize", "", CKR_OK);
}

CK_RV FakeGetInfo(CK_INFO_PTR info)
{
    SCRIPT_OR("C_GetInfo", "");
    if (!S().initialised) return Log("C_GetInfo", "", CKR_CRYPTOKI_NOT_INITIALIZED);
    if (!info) return Log("C_GetInfo", "", CKR_ARGUMENTS_BAD);
    std::memset(info, 0, sizeof *info);
    info->cryptokiVersion = S().cryptoki;
    info->libraryVersion = S().library;
    // PKCS#11 text fields are fixed-length and blank-padded rather than NUL-terminated, hence the
    // blank fill over the zeroed struct.
    std::memset(info->manufacturerID, ' ', sizeof info->manufacturerID);
    std::memset(info->libraryDescription, ' ', sizeof info->libraryDescription);
    return Log("C_GetInfo", "", CKR_OK);
}

CK_RV FakeGetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count)
{
    // Records whether the caller asked only for the count, so a test can check the two-call
    // pattern.
    const std::string details = std::string("present=") + (tokenPresent ? "1" : "0") + (list ? " list" : " count");
    SCRIPT_OR("C_GetSlotList", details);
    if (!S().initialised) return Log("C_GetSlotList", details, CKR_CRYPTOKI_NOT_INITIALIZED);
    if (!count) return Log("C_GetSlotList", details, CKR_ARGUMENTS_BAD);
    std::vector<CK_SLOT_ID> ids;
    // Example: with three slots, one of them Absent, and tokenPresent true, two ids are kept. A
    // null list sets count to 2; a list with *count 1 answers CKR_BUFFER_TOO_SMALL, sets count to
    // 2 and copies nothing.
    for (const Slot& slot : S().slots)
        if (!tokenPresent || TokenOf(slot) != Token::Absent) ids.push_back(slot.id);
    if (!list) {
        *count = ids.size();
        return Log("C_GetSlotList", details, CKR_OK);
    }
    if (*count < ids.size()) {
        *count = ids.size();
        return Log("C_GetSlotList", details, CKR_BUFFER_TOO_SMALL);
    }
    std::copy(ids.begin(), ids.end(), list);
    *count = ids.size();
    return Log("C_GetSlotList", details, CKR_OK);
}

CK_RV FakeGetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO_PTR info)
{
    const std::string details = "slot=" + std::to_string(id);
    SCRIPT_OR("C_GetSlotInfo", details);
    if (!S().initialised) return Log("C_GetSlotInfo", details, CKR_CRYPTOKI_NOT_INITIALIZED);
    const Slot* slot = FindSlot(id);
    if (!slot) return Log("C_GetSlotInfo", details, CKR_SLOT_ID_INVALID);
    if (!info) return Log("C_GetSlotInfo", details, CKR_ARGUMENTS_BAD);
    std::memset(info, 0, sizeof *info);
    std::memset(info->slotDescription, ' ', sizeof info->slotDescription);
    // Padded only cuts the text; the blank fill above supplies the padding, and the copy is capped
    // at the field size.
    std::memcpy(info->slotDescription, slot->description.data(),
                std::min(slot->description.size(), sizeof info->slotDescription));
    std::memset(info->manufacturerID, ' ', sizeof info->manufacturerID);
    // A CPS and any other card both count as present; only Absent clears the flag.
    info->flags = CKF_HW_SLOT | CKF_REMOVABLE_DEVICE | (TokenOf(*slot) != Token::Absent ? CKF_TOKEN_PRESENT : 0);
    return Log("C_GetSlotInfo", details, CKR_OK);
}

CK_RV FakeOpenSession(CK_SLOT_ID id, CK_FLAGS flags, CK_VOID_PTR application, CK_NOTIFY notify,
                      CK_SESSION_HANDLE_PTR handle)
{
    // pApplication is read as a NUL-terminated string, so the log shows the text the caller
    // passed.
    const std::string details = "slot=" + std::to_string(id) + " flags=" + Hex(flags) +
                                " app=" + (application ? static_cast<const char*>(application) : "(null)") +
                                (notify ? " notify" : "");
    SCRIPT_OR("C_OpenSession", details);
    if (!S().initialised) return Log("C_OpenSession", details, CKR_CRYPTOKI_NOT_INITIALIZED);
    // A non-serial session is both refused and recorded as a problem.
    if (!(flags & CKF_SERIAL_SESSION)) {
        S().problems.push_back("C_OpenSession without CKF_SERIAL_SESSION");
        return Log("C_OpenSession", details, CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    }
    const Slot* slot = FindSlot(id);
    if (!slot) return Log("C_OpenSession", details, CKR_SLOT_ID_INVALID);
    switch (TokenOf(*slot)) {
    case Token::Absent: return Log("C_OpenSession", details, CKR_TOKEN_NOT_PRESENT);
    case Token::OtherCard: return Log("C_OpenSession", details, CKR_TOKEN_NOT_RECOGNIZED);
    case Token::Cps: break;
    }
    // The handle pointer is checked last, so slot and token errors win over a null pointer.
    if (!handle) return Log("C_OpenSession", details, CKR_ARGUMENTS_BAD);
    *handle = S().nextSession++;
    Session opened;
    opened.slot = id;
    S().sessions[*handle] = opened;
    return Log("C_OpenSession", details + " -> " + std::to_string(*handle), CKR_OK);
}

CK_RV FakeCloseSession(CK_SESSION_HANDLE handle)
{
    const std::string details = "session=" + std::to_string(handle);
    SCRIPT_OR("C_CloseSession", details);
    if (!S().initialised) return Log("C_CloseSession", details, CKR_CRYPTOKI_NOT_INITIALIZED);
    Session* session = FindSession(handle);
    if (!session) return Log("C_CloseSession", details, CKR_SESSION_HANDLE_INVALID);
    // Closing with a search open still succeeds, but the misuse is recorded; the pending search
    // goes away with the session.
    if (session->searching) S().problems.push_back("C_CloseSession with a search left open");
    S().sessions.erase(handle);
    return Log("C_CloseSession", details, CKR_OK);
}

CK_RV FakeGetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO_PTR info)
{
    const std::string details = "session=" + std::to_string(handle);
    SCRIPT_OR("C_GetSessionInfo", details);
    Session* session = nullptr;
    CK_RV rv = CheckSession(handle, session);
    // Here a removed card is reported as an invalid handle instead of a removed device.
    if (rv == CKR_DEVICE_REMOVED) rv = CKR_SESSION_HANDLE_INVALID;
    if (rv != CKR_OK) return Log("C_GetSessionInfo", details, rv);
    if (!info) return Log("C_GetSessionInfo", details, CKR_ARGUMENTS_BAD);
    std::memset(info, 0, sizeof *info);
    info->slotID = session->slot;
    info->flags = CKF_SERIAL_SESSION;
    // Sessions are always read-only; the state tells only whether the slot's user is logged in.
    info->state = FindSlot(session->slot)->loggedIn ? CKS_RO_USER_FUNCTIONS : CKS_RO_PUBLIC_SESSION;
    return Log("C_GetSessionInfo", details, CKR_OK);
}

CK_RV FakeLogin(CK_SESSION_HANDLE handle, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
    // The PIN itself is never logged, only whether one came and its length.
    const std::string details = "session=" + std::to_string(handle) + " user=" + std::to_string(user) +
                                (pin ? " pin length=" + std::to_string(length) : std::string(" keypad"));
    SCRIPT_OR("C_Login", details);
    Session* session = nullptr;
    const CK_RV rv = CheckSession(handle, session);
    if (rv != CKR_OK) return Log("C_Login", details, rv);
    if (user != CKU_USER) return Log("C_Login", details, CKR_USER_TYPE_INVALID);
    Slot& slot = *FindSlot(session->slot);
    if (slot.loggedIn) return Log("C_Login", details, CKR_USER_ALREADY_LOGGED_IN);
    // Checked before any PIN is looked at, so a locked PIN stays locked for both the keypad path
    // and the right PIN.
    if (S().triesLeft == 0) return Log("C_Login", details, CKR_PIN_LOCKED);
    // A null PIN takes the keypad path: the configured answer is returned as it is, only CKR_OK
    // logs in, and the tries counter is never touched.
    if (!pin) {
        if (S().keypad == CKR_OK) slot.loggedIn = true;
        return Log("C_Login", details, S().keypad);
    }
    // Length is checked before the comparison and costs no try, so a 3-character PIN leaves
    // triesLeft unchanged.
    if (length < 4 || length > 8) return Log("C_Login", details, CKR_PIN_LEN_RANGE);
    if (std::string(reinterpret_cast<const char*>(pin), length) != S().pin) {
        // Example with 3 tries: two wrong PINs answer CKR_PIN_INCORRECT and leave 1; the third
        // answers CKR_PIN_LOCKED and leaves 0.
        --S().triesLeft;
        return Log("C_Login", details, S().triesLeft == 0 ? CKR_PIN_LOCKED : CKR_PIN_INCORRECT);
    }
    S().triesLeft = S().maxTries;
    slot.loggedIn = true;
    return Log("C_Login", details, CKR_OK);
}

CK_RV FakeLogout(CK_SESSION_HANDLE handle)
{
    const std::string details = "session=" + std::to_string(handle);
    SCRIPT_OR("C_Logout", details);
    Session* session = nullptr;
    const CK_RV rv = CheckSession(handle, session);
    if (rv != CKR_OK) return Log("C_Logout", details, rv);
    Slot& slot = *FindSlot(session->slot);
    if (!slot.loggedIn) return Log("C_Logout", details, CKR_USER_NOT_LOGGED_IN);
    slot.loggedIn = false;
    return Log("C_Logout", details, CKR_OK);
}

CK_RV FakeFindObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
    std::string details = "session=" + std::to_string(handle);
    // The label's bytes are logged as text so a test can assert which label was searched; other
    // attributes show type and length only.
    for (CK_ULONG i = 0; attributes && i < count; ++i) {
        details += " " + Hex(attributes[i].type) + "/" + std::to_string(attributes[i].ulValueLen);
        if (attributes[i].type == CKA_LABEL && attributes[i].pValue)
            details += "=" + std::string(static_cast<const char*>(attributes[i].pValue), attributes[i].ulValueLen);
    }
    SCRIPT_OR("C_FindObjectsInit", details);
    Session* session = nullptr;
    const CK_RV rv = CheckSession(handle, session);
    if (rv != CKR_OK) return Log("C_FindObjectsInit", details, rv);
    // One search per session: a second init before C_FindObjectsFinal is refused and leaves the
    // first search intact.
    if (session->searching) return Log("C_FindObjectsInit", details, CKR_OPERATION_ACTIVE);
    const bool loggedIn = FindSlot(session->slot)->loggedIn;
    session->found.clear();
    session->next = 0;
    for (CK_OBJECT_HANDLE h = 0; h < S().objects.size(); ++h) {
        const Object& object = S().objects[h];
        // Private objects stay invisible until the slot's user logs in.
        if (object.isPrivate && !loggedIn) continue;
        bool match = true;
        for (CK_ULONG i = 0; attributes && i < count && match; ++i) {
            const CK_ATTRIBUTE& a = attributes[i];
            if (a.type == CKA_CLASS) {
                // CKA_CLASS must be exactly sizeof(CK_OBJECT_CLASS) bytes; any other length is
                // recorded as a problem and matches nothing.
                if (a.ulValueLen != sizeof(CK_OBJECT_CLASS)) {
                    S().problems.push_back("CKA_CLASS of " + std::to_string(a.ulValueLen) + " bytes");
                    match = false;
                } else {
                    CK_OBJECT_CLASS wanted;
                    std::memcpy(&wanted, a.pValue, sizeof wanted);
                    match = wanted == object.objectClass;
                }
            } else if (a.type == CKA_LABEL) {
                // A label matches only on exact length and bytes, so a prefix of a label does not
                // match.
                match = a.ulValueLen == object.label.size() &&
                        std::memcmp(a.pValue, object.label.data(), a.ulValueLen) == 0;
            } else {
                // Any template attribute other than class and label makes every object fail to
                // match.
                match = false;
            }
        }
        // Handles are index plus one, so 0 is never handed out; the third object added is handle
        // 3.
        if (match) session->found.push_back(h + 1);
    }
    // An empty result still counts as a started search and must be ended with C_FindObjectsFinal.
    session->searching = true;
    return Log("C_FindObjectsInit", details, CKR_OK);
}

CK_RV FakeFindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max, CK_ULONG_PTR count)
{
    const std::string details = "session=" + std::to_string(handle) + " max=" + std::to_string(max);
    SCRIPT_OR("C_FindObjects", details);
    Session* session = nullptr;
    const CK_RV rv = CheckSession(handle, session);
    if (rv != CKR_OK) return Log("C_FindObjects", details, rv);
    if (!session->searching) return Log("C_FindObjects", details, CKR_OPERATION_NOT_INITIALIZED);
    if (!objects || !count) return Log("C_FindObjects", details, CKR_ARGUMENTS_BAD);
    // Hands out at most max handles per call and resumes where the last call stopped. With five
    // matches and max 2, successive calls return 2, 2, 1 and then 0.
    CK_ULONG n = 0;
    while (n < max && session->next < session->found.size()) objects[n++] = session->found[session->next++];
    *count = n;
    return Log("C_FindObjects", details + " -> " + std::to_string(n), CKR_OK);
}

CK_RV FakeFindObjectsFinal(CK_SESSION_HANDLE handle)
{
    const std::string details = "session=" + std::to_string(handle);
    SCRIPT_OR("C_FindObjectsFinal", details);
    Session* session = nullptr;
    const CK_RV rv = CheckSession(handle, session);
    if (rv != CKR_OK) return Log("C_FindObjectsFinal", details, rv);
    if (!session->searching) return Log("C_FindObjectsFinal", details, CKR_OPERATION_NOT_INITIALIZED);
    // found is left as it is; the next C_FindObjectsInit clears it.
    session->searching = false;
    return Log("C_FindObjectsFinal", details, CKR_OK);
}

CK_RV FakeGetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes,
                            CK_ULONG count)
{
    std::string details = "session=" + std::to_string(handle) + " object=" + std::to_string(object);
    for (CK_ULONG i = 0; attributes && i < count; ++i)
        details += " " + Hex(attributes[i].type) + (attributes[i].pValue ? "/buffer" : "/length");
    SCRIPT_OR("C_GetAttributeValue", details);
    Session* session = nullptr;
    const CK_RV rv = CheckSession(handle, session);
    if (rv != CKR_OK) return Log("C_GetAttributeValue", details, rv);
    // Follows the index-plus-one scheme of C_FindObjectsInit, so 0 and any handle past the last
    // object are invalid.
    if (object == 0 || object > S().objects.size())
        return Log("C_GetAttributeValue", details, CKR_OBJECT_HANDLE_INVALID);
    const Object& o = S().objects[object - 1];
    CK_RV result = CKR_OK;
    // Each template entry is handled on its own, and entries after an error are still processed;
    // the result is the last error seen.
    for (CK_ULONG i = 0; attributes && i < count; ++i) {
        CK_ATTRIBUTE& a = attributes[i];
        // Only CKA_VALUE is served; any other type gets the unavailable-length marker.
        if (a.type != CKA_VALUE) {
            a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (!a.pValue) {
            a.ulValueLen = o.value.size();
        } else if (a.ulValueLen < o.value.size()) {
            // A short buffer gets the unavailable marker rather than the needed length, so a
            // caller learns the size only by asking with a null buffer.
            a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = CKR_BUFFER_TOO_SMALL;
        } else {
            std::memcpy(a.pValue, o.value.data(), o.value.size());
            a.ulValueLen = o.value.size();
        }
    }
    return Log("C_GetAttributeValue", details, result);
}

CK_FUNCTION_LIST MakeList()
{
    // Value-initialised, so any entry point not assigned below stays null.
    CK_FUNCTION_LIST list{};
    list.version = {2, 40};
    list.C_Initialize = FakeInitialize;
    list.C_Finalize = FakeFinalize;
    list.C_GetInfo = FakeGetInfo;
    list.C_GetFunctionList = nullptr; // set by the module's own export
    list.C_GetSlotList = FakeGetSlotList;
    list.C_GetSlotInfo = FakeGetSlotInfo;
    list.C_OpenSession = FakeOpenSession;
    list.C_CloseSession = FakeCloseSession;
    list.C_GetSessionInfo = FakeGetSessionInfo;
    list.C_Login = FakeLogin;
    list.C_Logout = FakeLogout;
    list.C_FindObjectsInit = FakeFindObjectsInit;
    list.C_FindObjects = FakeFindObjects;
    list.C_FindObjectsFinal = FakeFindObjectsFinal;
    list.C_GetAttributeValue = FakeGetAttributeValue;
    return list;
}

// Only cuts the text to at most 64 characters; C_GetSlotInfo adds the blank padding.
std::string Padded(const std::string& text)
{
    return text.substr(0, 64);
}

} // namespace

// Replaces the whole state, including sessions and the initialised flag, so a test starts as if
// the module were freshly loaded.
void Reset()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    S() = State{};
}

void AddSlot(CK_SLOT_ID id, const std::string& reader)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // The token source is later asked about the bare reader name, not the prefixed description.
    S().slots.push_back({id, Padded(kPrefix + reader), reader});
}

void AddSlotDescription(CK_SLOT_ID id, const std::string& description)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Here the full, uncut description doubles as the reader name handed to the token source.
    S().slots.push_back({id, Padded(description), description});
}

void RemoveSlots()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Open sessions stay in the map. Their later calls answer CKR_DEVICE_REMOVED, or
    // CKR_SESSION_HANDLE_INVALID for C_GetSessionInfo.
    S().slots.clear();
}

void SetTokenSource(std::function<Token(const std::string&)> source)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // The source is consulted under the lock at every token check, so its answer may change
    // between calls, letting a test pull or insert a card mid-sequence.
    S().tokenSource = std::move(source);
}

void AddObject(const Object& object)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    S().objects.push_back(object);
}

void SetPin(const std::string& pin, int triesBeforeLock)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    S().pin = pin;
    // Also refills the remaining tries, which would otherwise carry over from earlier logins.
    S().maxTries = S().triesLeft = triesBeforeLock;
}

int TriesLeft()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return S().triesLeft;
}

void SetKeypadResult(CK_RV rv)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    S().keypad = rv;
}

void SetVersions(CK_VERSION cryptoki, CK_VERSION library)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    S().cryptoki = cryptoki;
    S().library = library;
}

void Script(const std::string& function, CK_RV rv, int times)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Appends, so answers scripted earlier for the same function are used first; a times of 0 or
    // less adds nothing.
    for (int i = 0; i < times; ++i) S().script[function].push_back(rv);
}

std::vector<Call> Calls()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return S().calls;
}

std::vector<std::string> CallNames()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::vector<std::string> names;
    for (const Call& call : S().calls) names.push_back(call.function);
    return names;
}

std::size_t CallCount(const std::string& function)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return static_cast<std::size_t>(
        std::count_if(S().calls.begin(), S().calls.end(), [&](const Call& call) { return call.function == function; }));
}

void ClearCalls()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    S().calls.clear();
}

std::vector<std::string> Problems()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Rebuilt on every call without clearing anything, so problems already reported show up again.
    std::vector<std::string> problems = S().problems;
    for (const auto& [function, answers] : S().script)
        if (!answers.empty())
            problems.push_back(std::to_string(answers.size()) + " scripted answers of " + function + " left");
    for (const auto& [handle, session] : S().sessions)
        if (session.searching) problems.push_back("a search left open on session " + std::to_string(handle));
    return problems;
}

std::size_t OpenSessions()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // A session counts until C_CloseSession, C_Finalize or Reset removes it.
    return S().sessions.size();
}

bool Initialised()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return S().initialised;
}

bool LoggedIn(CK_SLOT_ID id)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const Slot* slot = FindSlot(id);
    // An unknown slot reads as not logged in.
    return slot && slot->loggedIn;
}

CK_FUNCTION_LIST* FunctionList()
{
    // Built once on first use, and the same address is returned for the life of the process;
    // C_GetFunctionList in this table stays null.
    static CK_FUNCTION_LIST list = MakeList();
    return &list;
}

} // namespace sim::pkcs11
