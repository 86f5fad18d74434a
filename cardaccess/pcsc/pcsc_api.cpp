/*
 * Keeps the PC/SC table in use behind an atomic pointer that starts on the table bound to
 * pcsc-lite. Pcsc() loads it with acquire order and InstallPcscApi stores it with release order,
 * so a table filled in before it is installed is seen whole by other threads. ScopedPcscApi saves
 * the table in use when it is built and puts it back when it is destroyed, so nested scopes unwind
 * in reverse order.
 */
#include "cardaccess/pcsc/pcsc_api.h"

#include <atomic>

namespace {

const PcscApi kRealPcscApi = {
    .SCardEstablishContext = &::SCardEstablishContext,
    .SCardReleaseContext = &::SCardReleaseContext,
    .SCardIsValidContext = &::SCardIsValidContext,
    .SCardListReaders = &::SCardListReaders,
    .SCardFreeMemory = &::SCardFreeMemory,
    .SCardConnect = &::SCardConnect,
    .SCardReconnect = &::SCardReconnect,
    .SCardDisconnect = &::SCardDisconnect,
    .SCardBeginTransaction = &::SCardBeginTransaction,
    .SCardEndTransaction = &::SCardEndTransaction,
    .SCardTransmit = &::SCardTransmit,
    .SCardStatus = &::SCardStatus,
    .SCardGetStatusChange = &::SCardGetStatusChange,
    .SCardGetAttrib = &::SCardGetAttrib,
    .SCardCancel = &::SCardCancel,
};

// Read by every PC/SC call, possibly from the service's threads.
std::atomic<const PcscApi*> g_pcscApi{&kRealPcscApi};

} // namespace

const PcscApi& RealPcscApi()
{
    return kRealPcscApi;
}

const PcscApi& Pcsc()
{
    return *g_pcscApi.load(std::memory_order_acquire);
}

void InstallPcscApi(const PcscApi* api)
{
    // nullptr maps to the real table, so the pointer Pcsc() reads is never null.
    g_pcscApi.store(api ? api : &kRealPcscApi, std::memory_order_release);
}

// previous_ is read before the install, so the destructor brings back whatever was in use, even
// another test table.
ScopedPcscApi::ScopedPcscApi(const PcscApi& api) : previous_(&Pcsc())
{
    InstallPcscApi(&api);
}

ScopedPcscApi::~ScopedPcscApi()
{
    InstallPcscApi(previous_);
}
