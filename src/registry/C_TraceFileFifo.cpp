// The bounded, persistent list of finished trace files, oldest first.
#include "registry/C_TraceFileFifo.h"

#include "registry/RegistryFile.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/Util/XMLConfiguration.h>

#include <algorithm>
#include <fstream>
#include <vector>

C_TraceFileFifo::C_TraceFileFifo(std::uint32_t i_uiMaxSize, PFN_REMOVE_FILE i_pfnRemoveFile)
    : m_lstTraceFiles(), m_uiMaxSize(i_uiMaxSize), m_pfnRemoveFile(i_pfnRemoveFile) {}

bool C_TraceFileFifo::Evict(const std::string& i_sFileName) const {
    return m_pfnRemoveFile == nullptr || m_pfnRemoveFile(i_sFileName);
}

bool C_TraceFileFifo::Push(const C_TraceFile& i_oTraceFile) {
    bool bResult = true;
    if (m_lstTraceFiles.size() >= m_uiMaxSize) {
        while (!m_lstTraceFiles.empty()) {
            bResult = Evict(m_lstTraceFiles.front().m_sName);
            m_lstTraceFiles.pop_front();
            if (m_lstTraceFiles.size() < m_uiMaxSize) {
                break;
            }
        }
    }
    if (m_uiMaxSize != 0) {
        m_lstTraceFiles.push_back(i_oTraceFile);
    }
    return bResult;
}

bool C_TraceFileFifo::Remove(const std::string& i_sFileName) {
    const auto itEntry = FindOldest(i_sFileName);
    if (itEntry == m_lstTraceFiles.end()) {
        return false;
    }
    const bool bResult = Evict(i_sFileName);
    m_lstTraceFiles.erase(itEntry);
    return bResult;
}

bool C_TraceFileFifo::UpdateStatus(const C_TraceFile& i_oTraceFile) {
    const auto itEntry = FindOldest(i_oTraceFile.m_sName);
    if (itEntry == m_lstTraceFiles.end()) {
        return false;
    }
    itEntry->m_sStatus = i_oTraceFile.m_sStatus;
    return true;
}

void C_TraceFileFifo::Clear() {
    m_lstTraceFiles.clear();
}

bool C_TraceFileFifo::Load(const std::string& i_sFileName) {
    Clear();
    try {
        // The file is opened here rather than by POCO, which would take a name such as
        // "traces:1.xml" for a URI of an unknown scheme.
        std::ifstream oIn(i_sFileName, std::ios::in | std::ios::binary);
        if (!oIn.is_open()) {
            return false;
        }
        Poco::XML::InputSource oSource(oIn);
        // XMLConfiguration's own parser drops texts made only of blanks, which would turn a
        // status of " " into an empty one; this parser keeps every text as written.
        Poco::XML::DOMParser oParser;
        oParser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
        Poco::AutoPtr<Poco::XML::Document> pDocument = oParser.parse(&oSource);
        Poco::AutoPtr<Poco::Util::XMLConfiguration> pConfiguration(
            new Poco::Util::XMLConfiguration());
        pConfiguration->load(pDocument.get());

        // One key per child element of the root, in document order; repeated names are
        // numbered per name ("file", "file[1]", ...), so every key finds its own element.
        Poco::Util::AbstractConfiguration::Keys vecKeys;
        pConfiguration->keys("", vecKeys);
        std::size_t uiSurplus = 0;
        if (m_uiMaxSize != C_TraceManager::INF && vecKeys.size() > m_uiMaxSize) {
            uiSurplus = vecKeys.size() - m_uiMaxSize;
        }
        for (std::size_t uiIndex = 0; uiIndex < vecKeys.size(); ++uiIndex) {
            // Raw strings: getString would expand "${...}" in a name into another key's value.
            C_TraceFile oTraceFile(pConfiguration->getRawString(vecKeys[uiIndex] + ".name"),
                                   pConfiguration->getRawString(vecKeys[uiIndex] + ".status"));
            if (uiIndex < uiSurplus) {
                Evict(oTraceFile.m_sName);
            } else if (C_TraceManager::FileExists(oTraceFile.m_sName)) {
                m_lstTraceFiles.push_back(oTraceFile);
            }
        }
        return true;
    } catch (...) {
        Clear();
        return false;
    }
}

bool C_TraceFileFifo::Save(const std::string& i_sFileName) {
    std::string sContent = "<fifo>";
    for (const C_TraceFile& oTraceFile : m_lstTraceFiles) {
        if (C_TraceManager::FileExists(oTraceFile.m_sName)) {
            sContent += "<file><name>";
            sContent += tracemanager::registry::EscapeText(oTraceFile.m_sName);
            sContent += "</name><status>";
            sContent += tracemanager::registry::EscapeText(oTraceFile.m_sStatus);
            sContent += "</status></file>";
        }
    }
    sContent += "</fifo>";
    Clear();
    return tracemanager::registry::ReplaceFile(i_sFileName, sContent);
}

std::list<C_TraceFile>::iterator C_TraceFileFifo::FindOldest(const std::string& i_sFileName) {
    return std::find_if(
        m_lstTraceFiles.begin(), m_lstTraceFiles.end(),
        [&i_sFileName](const C_TraceFile& i_oEntry) { return i_oEntry.m_sName == i_sFileName; });
}
