// The request handlers: the frame every route runs in, the eight routes and the
// catch-all that answers everything else.
#pragma once

#include <CivetServer.h>

#include "service/http/response_pages.h"

namespace zelmor {

class SRVServer;

// A route: the request frame around processRequest (trace category by transport, busy
// and idle call-backs, request and answer traces). Only GET is a route's method.
class SRVBaseHandler : public CivetHandler {
public:
    explicit SRVBaseHandler(SRVServer* serveur) : serveur_(serveur) {}

    bool handleGet(CivetServer* server, mg_connection* conn) override;
    bool handlePost(CivetServer* server, mg_connection* conn) override;

    // The route's own work; true for success (the idle call-back gets 0, else 1).
    virtual bool processRequest(ResponseContext& context) = 0;

protected:
    SRVServer* serveur_;
};

// Every URI that is none of the routes, for GET and POST: the "Requete mal formatee" page.
class OtherRequestsHandler : public CivetHandler {
public:
    bool handleGet(CivetServer* server, mg_connection* conn) override;
    bool handlePost(CivetServer* server, mg_connection* conn) override;
};

#define ZELMOR_ROUTE_HANDLER(Name)                                                                                     \
    class Name : public SRVBaseHandler {                                                                               \
    public:                                                                                                            \
        using SRVBaseHandler::SRVBaseHandler;                                                                          \
        bool processRequest(ResponseContext& context) override;                                                        \
    }

ZELMOR_ROUTE_HANDLER(VersionHandler);
ZELMOR_ROUTE_HANDLER(TestCompHandler);
ZELMOR_ROUTE_HANDLER(OrvaneHandler);
ZELMOR_ROUTE_HANDLER(EtatOrvaneHandler);
ZELMOR_ROUTE_HANDLER(DebugHandler);
ZELMOR_ROUTE_HANDLER(NoDebugHandler);
ZELMOR_ROUTE_HANDLER(StatusHandler);
ZELMOR_ROUTE_HANDLER(StatusHandlerJSON);

#undef ZELMOR_ROUTE_HANDLER

} // namespace zelmor
