// The PC/SC functions the card access library calls, as one table of pointers.
//
// The PC/SC module calls pcsc-lite only through Pcsc(): production runs on
// RealPcscApi(), bound to libpcsclite; tests install a scriptable fake (the
// fakepcsc test double in tests/sim/pcsc/) with ScopedPcscApi. Every member has
// pcsc-lite's signature and meaning, so the module reads like plain PC/SC code:
//
//     LONG rc = Pcsc().SCardTransmit(handle, SCARD_PCI_T0, command, length,
//                                    nullptr, response, &responseLength);
//
// pcsc-lite facts the module must keep in mind (they differ from WinSCard):
// - LONG and DWORD are 64-bit on amd64: compare result codes as uint32_t.
// - SCardStatus gives a state bit mask (SCARD_ABSENT 0x2, SCARD_PRESENT 0x4,
//   SCARD_SWALLOWED 0x8, SCARD_POWERED 0x10, ...) with the card event counter in the
//   upper 16 bits; SCardGetStatusChange puts the same counter in the upper 16 bits
//   of dwEventState.
// - An attribute the driver does not serve answers SCARD_E_UNSUPPORTED_FEATURE,
//   which pcsc-lite defines as 0x8010001F (WinSCard: 0x80100022).
// - SCardBeginTransaction waits while another handle, even one of this process,
//   holds the transaction.
// - There is no SCardIntroduceCardType.
#pragma once

#include <reader.h> // the reader attribute identifiers, SCARD_ATTR_*
#include <winscard.h>

// Version 14 of clang-format does not format these pointer members the same way twice.
// clang-format off
struct PcscApi {
    LONG (*SCardEstablishContext)(DWORD dwScope, LPCVOID pvReserved1, LPCVOID pvReserved2,
                                  LPSCARDCONTEXT phContext);
    LONG (*SCardReleaseContext)(SCARDCONTEXT hContext);
    LONG (*SCardIsValidContext)(SCARDCONTEXT hContext);
    LONG (*SCardListReaders)(SCARDCONTEXT hContext, LPCSTR mszGroups, LPSTR mszReaders, LPDWORD pcchReaders);
    LONG (*SCardFreeMemory)(SCARDCONTEXT hContext, LPCVOID pvMem);
    LONG (*SCardConnect)(SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode, DWORD dwPreferredProtocols,
                         LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol);
    LONG (*SCardReconnect)(SCARDHANDLE hCard, DWORD dwShareMode, DWORD dwPreferredProtocols,
                           DWORD dwInitialization, LPDWORD pdwActiveProtocol);
    LONG (*SCardDisconnect)(SCARDHANDLE hCard, DWORD dwDisposition);
    LONG (*SCardBeginTransaction)(SCARDHANDLE hCard);
    LONG (*SCardEndTransaction)(SCARDHANDLE hCard, DWORD dwDisposition);
    LONG (*SCardTransmit)(SCARDHANDLE hCard, const SCARD_IO_REQUEST* pioSendPci, LPCBYTE pbSendBuffer,
                          DWORD cbSendLength, SCARD_IO_REQUEST* pioRecvPci, LPBYTE pbRecvBuffer,
                          LPDWORD pcbRecvLength);
    LONG (*SCardStatus)(SCARDHANDLE hCard, LPSTR mszReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState,
                        LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen);
    LONG (*SCardGetStatusChange)(SCARDCONTEXT hContext, DWORD dwTimeout, SCARD_READERSTATE* rgReaderStates,
                                 DWORD cReaders);
    LONG (*SCardGetAttrib)(SCARDHANDLE hCard, DWORD dwAttrId, LPBYTE pbAttr, LPDWORD pcbAttrLen);
    LONG (*SCardCancel)(SCARDCONTEXT hContext);
};
// clang-format on

// The table bound to pcsc-lite.
const PcscApi& RealPcscApi();

// The table in use: RealPcscApi() unless a test installed another one.
const PcscApi& Pcsc();

// Makes `api` the table in use; nullptr goes back to RealPcscApi(). The table must
// outlive its use. Meant for tests: install before the library runs, not during a call.
void InstallPcscApi(const PcscApi* api);

// Installs a table for a scope and puts the previous one back at its end.
class ScopedPcscApi {
public:
    explicit ScopedPcscApi(const PcscApi& api);
    ~ScopedPcscApi();
    ScopedPcscApi(const ScopedPcscApi&) = delete;
    ScopedPcscApi& operator=(const ScopedPcscApi&) = delete;

private:
    const PcscApi* previous_;
};
