/*
 * Builds the function table that sends each PC/SC entry point of the card access library to the
 * matching function of the fake.
 */
#include "tests/sim/pcsc/fake_pcsc.h"
#include "tests/sim/pcsc/fake_pcsc_functions.h"

namespace fakepcsc {

const PcscApi& Api()
{
    // A function-local static is built once, on the first call, and the same table is handed to
    // every caller for the rest of the program.
    static const PcscApi api = {
        .SCardEstablishContext = &detail::EstablishContext,
        .SCardReleaseContext = &detail::ReleaseContext,
        .SCardIsValidContext = &detail::IsValidContext,
        .SCardListReaders = &detail::ListReaders,
        .SCardFreeMemory = &detail::FreeMemory,
        .SCardConnect = &detail::Connect,
        .SCardReconnect = &detail::Reconnect,
        .SCardDisconnect = &detail::Disconnect,
        .SCardBeginTransaction = &detail::BeginTransaction,
        .SCardEndTransaction = &detail::EndTransaction,
        .SCardTransmit = &detail::Transmit,
        .SCardStatus = &detail::Status,
        .SCardGetStatusChange = &detail::GetStatusChange,
        .SCardGetAttrib = &detail::GetAttrib,
        .SCardCancel = &detail::Cancel,
    };
    return api;
}

} // namespace fakepcsc
