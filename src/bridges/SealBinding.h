// What the seal of a trace covers beside each record's message: the level and logger the record
// was written with, and the trace's header records.
#pragma once

#include <Poco/SHA2Engine.h>

#include <string>

namespace tracemanager {

/// The bytes a sealed record is bound to: its level name (WARN, INFO, DEBUG) and its logger's
/// name, each after its length, so that no two pairs give the same bytes.
std::string RecordBinding(const std::string& i_sLevel, const std::string& i_sLogger);

/// A header record's markup in the form that both its writer and a reader of the finished trace
/// can give: XML canonicalised (C14N 1.0, no comments) without the blanks around and between its
/// elements, since the finished trace holds the header re-serialised (quotes, empty elements,
/// character references and CDATA sections may change). Markup that is not well-formed is taken
/// as its bytes, after a mark that no canonical form has.
std::string CanonicalHeaderRecord(const std::string& i_sMarkup);

/// The header records of one trace, digested one at a time in their order.
class C_HeaderDigest {
public:
    void Add(const std::string& i_sMarkup);
    /// The SHA-256 digest (32 bytes) of the records added; call once.
    std::string Finish();

private:
    Poco::SHA2Engine m_oEngine;
};

} // namespace tracemanager
