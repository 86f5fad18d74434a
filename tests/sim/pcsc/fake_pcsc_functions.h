// The fake PC/SC's implementations of the table's functions, with pcsc-lite's
// signatures (see fake_pcsc.h for what they model).
#pragma once

#include <winscard.h>

namespace fakepcsc::detail {

LONG EstablishContext(DWORD scope, LPCVOID reserved1, LPCVOID reserved2, LPSCARDCONTEXT context);
LONG ReleaseContext(SCARDCONTEXT context);
// A context from before a service restart still counts as valid here until it is released, as the
// tests expect.
LONG IsValidContext(SCARDCONTEXT context);
// Size-then-fill: a null buffer reports the multi-string size, a short one gives
// SCARD_E_INSUFFICIENT_BUFFER with that size, and SCARD_AUTOALLOCATE returns memory that
// FreeMemory takes back.
LONG ListReaders(SCARDCONTEXT context, LPCSTR groups, LPSTR readers, LPDWORD length);
LONG FreeMemory(SCARDCONTEXT context, LPCVOID memory);
LONG Connect(SCARDCONTEXT context, LPCSTR reader, DWORD shareMode, DWORD preferredProtocols, LPSCARDHANDLE handle,
             LPDWORD activeProtocol);
LONG Reconnect(SCARDHANDLE handle, DWORD shareMode, DWORD preferredProtocols, DWORD initialization,
               LPDWORD activeProtocol);
LONG Disconnect(SCARDHANDLE handle, DWORD disposition);
LONG BeginTransaction(SCARDHANDLE handle);
LONG EndTransaction(SCARDHANDLE handle, DWORD disposition);
LONG Transmit(SCARDHANDLE handle, const SCARD_IO_REQUEST* sendPci, LPCBYTE command, DWORD commandLength,
              SCARD_IO_REQUEST* receivePci, LPBYTE response, LPDWORD responseLength);
LONG Status(SCARDHANDLE handle, LPSTR readerName, LPDWORD readerNameLength, LPDWORD state, LPDWORD protocol, LPBYTE atr,
            LPDWORD atrLength);
// Each record's state carries the reader's event counter in its upper 16 bits. With nothing new it
// answers SCARD_E_TIMEOUT; an INFINITE wait with no scripted action also notes a strict-mode
// problem.
LONG GetStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* records, DWORD count);
LONG GetAttrib(SCARDHANDLE handle, DWORD attribute, LPBYTE value, LPDWORD length);
LONG Cancel(SCARDCONTEXT context);

} // namespace fakepcsc::detail
