// The HTTP server of a live page, on POCO's HTTPServer.
#include "LiveServer.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>

namespace tracectl {

namespace {

// Serves a live page and its event stream to requests that carry the token. Start draws the token,
// binds the port and gives POCO a factory that makes one LiveHandler per request; the handlers
// share the records, the title, the token and one count of open streams by reference. A handler
// checks token, method and path in that order, then sends the page or loops on Wait until the
// records stop or the connection breaks. Stop ends those loops before it stops the server, so the
// C_LiveRecords must outlive the C_LiveServer.
constexpr std::size_t kTokenBytes = 16;
/// Event streams at once; each holds one of the server's threads.
constexpr int kStreamCap = 8;
// With all stream slots taken, four of the twelve threads remain for pages and refusals.
constexpr int kThreads = kStreamCap + 4;
/// A comment this often tells a closed connection from a quiet trace.
constexpr int kKeepAliveMs = 10000;
/// How long a connection may keep the server waiting for the next bytes of its request (or for
/// room to send): a connection that sends half a request line and stops holds one of the
/// threads only this long, not POCO's minute, so the token holder's page is served soon.
constexpr int kIdleSeconds = 2;
/// Connections that wait for a thread; more are refused.
constexpr int kQueued = 64;

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

// The body is the status's standard reason and a line end. Its length must be set before send()
// writes the headers.
void Refuse(HTTPServerResponse& io_oResponse, HTTPResponse::HTTPStatus i_eStatus) {
    io_oResponse.setStatusAndReason(i_eStatus);
    io_oResponse.setContentType("text/plain; charset=utf-8");
    io_oResponse.set("Cache-Control", "no-store");
    const std::string sText = io_oResponse.getReason() + "\n";
    io_oResponse.setContentLength(static_cast<std::streamsize>(sText.size()));
    io_oResponse.send() << sText;
}

void CommonHeaders(HTTPServerResponse& io_oResponse) {
    io_oResponse.set("Cache-Control", "no-store");
    io_oResponse.set("X-Content-Type-Options", "nosniff");
    // The token is in the address: no other site may learn it, nor frame the page.
    io_oResponse.set("Referrer-Policy", "no-referrer");
    io_oResponse.set("X-Frame-Options", "DENY");
}

// Copies nothing: title and token are the C_LiveServer's, the stream count is the factory's, so
// both have to outlive it.
class LiveHandler : public Poco::Net::HTTPRequestHandler {
public:
    LiveHandler(C_LiveRecords& io_oRecords, const std::string& i_sTitle,
                const std::string& i_sToken, std::atomic<int>& io_iStreams)
        : m_oRecords(io_oRecords), m_sTitle(i_sTitle), m_sToken(i_sToken), m_iStreams(io_iStreams) {
    }

    // The token is checked first, so that a request without it cannot tell from the answer which
    // paths or methods exist.
    void handleRequest(HTTPServerRequest& io_oRequest, HTTPServerResponse& io_oResponse) override {
        std::string sPath;
        std::string sToken;
        try {
            const Poco::URI oUri(io_oRequest.getURI());
            sPath = oUri.getPath();
            for (const auto& oParameter : oUri.getQueryParameters()) {
                if (oParameter.first == "token") {
                    // There is no break here: of several token parameters the last one counts.
                    sToken = oParameter.second;
                }
            }
        } catch (const Poco::Exception&) {
            // An address that does not parse leaves an empty token, which TokenMatches turns down,
            // so the answer is 403.
            sToken.clear();
        }
        if (!TokenMatches(sToken, m_sToken)) {
            Refuse(io_oResponse, HTTPResponse::HTTP_FORBIDDEN);
            return;
        }
        if (io_oRequest.getMethod() != Poco::Net::HTTPRequest::HTTP_GET) {
            Refuse(io_oResponse, HTTPResponse::HTTP_METHOD_NOT_ALLOWED);
            return;
        }
        if (sPath == "/") {
            SendPage(io_oResponse);
        } else if (sPath == "/events") {
            SendEvents(io_oRequest, io_oResponse);
        } else {
            Refuse(io_oResponse, HTTPResponse::HTTP_NOT_FOUND);
        }
    }

private:
    void SendPage(HTTPServerResponse& io_oResponse) {
        // The relative address resolves against "/", so the page asks the same host and port for
        // /events.
        const std::string sPage = m_oRecords.Page(m_sTitle, "events?token=" + m_sToken);
        if (sPage.empty()) {
            Refuse(io_oResponse, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
            return;
        }
        CommonHeaders(io_oResponse);
        // The page carries its script and style inline, so those are allowed; connect-src 'self'
        // lets it open the event stream.
        io_oResponse.set("Content-Security-Policy",
                         "default-src 'none'; script-src 'unsafe-inline'; style-src "
                         "'unsafe-inline'; connect-src 'self'; img-src data:; base-uri 'none'; "
                         "form-action 'none'; frame-ancestors 'none'");
        io_oResponse.setContentType("text/html; charset=utf-8");
        io_oResponse.setContentLength(static_cast<std::streamsize>(sPage.size()));
        io_oResponse.send() << sPage;
    }

    void SendEvents(HTTPServerRequest& io_oRequest, HTTPServerResponse& io_oResponse) {
        // Counting first and comparing after keeps two simultaneous requests from both taking the
        // last slot: a ninth stream raises the count to 9, takes its one back and gets 503.
        if (++m_iStreams > kStreamCap) {
            --m_iStreams;
            Refuse(io_oResponse, HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
            return;
        }
        // A page that reconnects says how far it got: the stream goes on from there.
        std::uint64_t uiNext = 0;
        const std::string sLast = io_oRequest.get("Last-Event-ID", "");
        // At most 19 digits, so stoull cannot overflow: 9999999999999999999 is below 2^64.
        // Anything else starts at row 0, and a number past Count() is cut down to it.
        if (!sLast.empty() && sLast.size() <= 19 &&
            sLast.find_first_not_of("0123456789") == std::string::npos) {
            uiNext = std::min<std::uint64_t>(std::stoull(sLast), m_oRecords.Count());
        }
        std::fprintf(stderr, "tracectl: a page opened the event stream\n");
        CommonHeaders(io_oResponse);
        io_oResponse.setContentType("text/event-stream; charset=utf-8");
        // The length is unknown while the trace runs, so the body goes out in chunks.
        io_oResponse.setChunkedTransferEncoding(true);
        io_oResponse.setKeepAlive(false);
        try {
            std::ostream& oStream = io_oResponse.send();
            // Asks the browser to reconnect one second after a break. The flush sends the headers
            // at once, even when there is no row yet.
            oStream << "retry: 1000\n\n";
            oStream.flush();
            std::uint64_t uiStatus = 0;
            std::string sRows;
            std::string sStatus;
            std::string sTraces;
            while (oStream.good() &&
                   m_oRecords.Wait(uiNext, uiStatus, kKeepAliveMs, sRows, sStatus, sTraces)) {
                // Wait leaves the status empty when it has not changed; the traces go out only
                // along with a new one.
                if (!sStatus.empty()) {
                    oStream << "event: traces\ndata: " << sTraces << "\n\n";
                    oStream << "event: status\ndata: " << sStatus << "\n\n";
                }
                if (!sRows.empty()) {
                    // uiNext is by now the number after the batch: once rows 0 to 4 are sent the
                    // id is 5, and a page that reconnects with it goes on at row 5.
                    oStream << "id: " << uiNext << "\ndata: [" << sRows << "]\n\n";
                }
                if (sStatus.empty() && sRows.empty()) {
                    // Nothing came within kKeepAliveMs. The browser ignores a line that starts
                    // with a colon, but writing it lets a closed connection show.
                    oStream << ": keep-alive\n\n";
                }
                oStream.flush();
            }
        } catch (const Poco::Exception&) {
            // The page went away.
        }
        --m_iStreams;
    }

    C_LiveRecords& m_oRecords;
    const std::string& m_sTitle;
    const std::string& m_sToken;
    std::atomic<int>& m_iStreams;
};

class LiveHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    LiveHandlerFactory(C_LiveRecords& io_oRecords, const std::string& i_sTitle,
                       const std::string& i_sToken)
        : m_oRecords(io_oRecords), m_sTitle(i_sTitle), m_sToken(i_sToken) {}

    Poco::Net::HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override {
        return new LiveHandler(m_oRecords, m_sTitle, m_sToken, m_iStreams);
    }

private:
    C_LiveRecords& m_oRecords;
    const std::string& m_sTitle;
    const std::string& m_sToken;
    // Atomic because the handlers of this factory count on several threads at once.
    std::atomic<int> m_iStreams{0};
};

} // namespace

std::string NewToken() {
    if (sodium_init() < 0) {
        return std::string();
    }
    unsigned char acToken[kTokenBytes];
    randombytes_buf(acToken, sizeof acToken);
    // Two digits for each of the 16 bytes and the closing zero: 33 characters.
    char acHex[2 * kTokenBytes + 1];
    sodium_bin2hex(acHex, sizeof acHex, acToken, sizeof acToken);
    return acHex;
}

// An empty token matches nothing, not even an empty guess. The sizes are compared first because
// sodium_memcmp reads the same number of bytes from both.
bool TokenMatches(const std::string& i_sGiven, const std::string& i_sToken) {
    return !i_sToken.empty() && i_sGiven.size() == i_sToken.size() &&
           sodium_memcmp(i_sGiven.data(), i_sToken.data(), i_sToken.size()) == 0;
}

C_LiveServer::C_LiveServer(C_LiveRecords& io_oRecords, std::string i_sTitle)
    : m_oRecords(io_oRecords), m_sTitle(std::move(i_sTitle)) {}

C_LiveServer::~C_LiveServer() {
    Stop();
}

bool C_LiveServer::Start(int i_iPort, std::string& o_sError) {
    // Drawn before the factory is made, since the handlers compare against this very string.
    m_sToken = NewToken();
    if (m_sToken.empty()) {
        o_sError = "cannot draw the page's token (libsodium does not start)";
        return false;
    }
    try {
        // The loopback address only: the page is for this machine's browser.
        // Without SO_REUSEPORT, which POCO sets by default: no second server may share the
        // port.
        Poco::Net::ServerSocket oSocket;
        oSocket.bind(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(i_iPort)),
                     true, false);
        oSocket.listen();
        // Read back from the socket, because port 0 lets the system choose; Address() needs the
        // real number.
        m_uiPort = oSocket.address().port();
        auto* pParams = new Poco::Net::HTTPServerParams;
        pParams->setMaxThreads(kThreads);
        pParams->setMaxQueued(kQueued);
        // One request per connection, so that an idle browser connection does not hold a thread.
        pParams->setKeepAlive(false);
        pParams->setTimeout(Poco::Timespan(kIdleSeconds, 0));
        // The server takes ownership of both the factory and the parameters.
        m_pServer = std::make_unique<Poco::Net::HTTPServer>(
            new LiveHandlerFactory(m_oRecords, m_sTitle, m_sToken), oSocket, pParams);
        m_pServer->start();
    } catch (const Poco::Exception& e) {
        o_sError = "cannot serve on 127.0.0.1:" + std::to_string(i_iPort) + ": " + e.displayText();
        return false;
    }
    return true;
}

std::string C_LiveServer::Address() const {
    // Meaningful only after Start succeeded; before that the port is 0 and the token empty.
    return "http://127.0.0.1:" + std::to_string(m_uiPort) + "/?token=" + m_sToken;
}

void C_LiveServer::Stop() {
    if (m_pServer) {
        // Must come before stopAll: a stream may be waiting in Wait for up to ten seconds, and
        // this wakes it so that its thread can finish. A second Stop finds no server and does
        // nothing.
        m_oRecords.Stop();
        m_pServer->stopAll(true);
        m_pServer.reset();
    }
}

} // namespace tracectl
