// Matching the catalogue's records with the reading library's rule.
#include "SearchFilter.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

namespace tracectl {

namespace {

// The catalogue wrote the object itself; one that does not read back leaves the record
// without attributes rather than failing the search.
void ReadAttributes(const std::string& i_sJson,
                    std::vector<std::pair<std::string, std::string>>& o_vecAttributes) {
    try {
        Poco::JSON::Parser oParser;
        const Poco::Dynamic::Var oValue = oParser.parse(i_sJson);
        const Poco::JSON::Object::Ptr& pObject = oValue.extract<Poco::JSON::Object::Ptr>();
        for (const auto& oMember : *pObject) {
            o_vecAttributes.emplace_back(oMember.first, oMember.second.toString());
        }
    } catch (const Poco::Exception&) {
        o_vecAttributes.clear();
    } catch (const std::bad_cast&) {
        o_vecAttributes.clear();
    }
}

} // namespace

bool CatalogRecordPasses(const RecordCriteria& i_oCriteria, const CatalogRecord& i_oRecord) {
    TraceRecord oRecord;
    oRecord.m_sTime = i_oRecord.m_sTime;
    oRecord.m_sLevel = i_oRecord.m_sLevel;
    oRecord.m_sLogger = i_oRecord.m_sLogger;
    oRecord.m_sSession = i_oRecord.m_sSession;
    oRecord.m_sElement = i_oRecord.m_sElement;
    oRecord.m_sText = i_oRecord.m_sText;
    if (!i_oRecord.m_sAttributes.empty()) {
        ReadAttributes(i_oRecord.m_sAttributes, oRecord.m_vecAttributes);
    }
    return RecordPasses(i_oCriteria, oRecord);
}

} // namespace tracectl
