// The HTTP server of a live page: 127.0.0.1 only, a token in every address.
#pragma once

#include "LiveRecords.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Poco::Net {
class HTTPServer;
}

namespace tracectl {

/// Serves exactly two things, each only to a request whose query names the token: the page
/// ("/?token=T") and its event stream ("/events?token=T"). Any request without the token is
/// answered 403, any other path 404; nothing of a request names a file, so none is opened.
class C_LiveServer {
public:
    C_LiveServer(C_LiveRecords& io_oRecords, std::string i_sTitle);
    ~C_LiveServer();
    C_LiveServer(const C_LiveServer&) = delete;
    C_LiveServer& operator=(const C_LiveServer&) = delete;

    /// Draws the token and listens on 127.0.0.1:i_iPort (0: a free port). False with o_sError.
    bool Start(int i_iPort, std::string& o_sError);
    /// The page's address, with the token.
    std::string Address() const;
    void Stop();

private:
    C_LiveRecords& m_oRecords;
    std::string m_sTitle;
    std::string m_sToken;
    std::uint16_t m_uiPort = 0;
    std::unique_ptr<Poco::Net::HTTPServer> m_pServer;
};

/// 128 random bits (libsodium) as 32 hex digits; empty when libsodium cannot start.
std::string NewToken();

/// Whether i_sGiven is i_sToken, in a time that does not tell how much of it matched.
bool TokenMatches(const std::string& i_sGiven, const std::string& i_sToken);

} // namespace tracectl
