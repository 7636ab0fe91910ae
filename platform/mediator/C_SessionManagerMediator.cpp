// Session mediator: a process-wide holder of the current session identifier.
#include "C_SessionManagerMediator.h"

C_SessionManagerMediator& C_SessionManagerMediator::GetInstance() {
    static C_SessionManagerMediator s_oInstance;
    return s_oInstance;
}

C_SessionManagerMediator::~C_SessionManagerMediator() = default;

const std::string& C_SessionManagerMediator::GetCurrentSessionId() const {
    return m_sCurrentSessionId;
}

void C_SessionManagerMediator::SetCurrentSessionId(const std::string& i_sSessionId) {
    m_sCurrentSessionId = i_sSessionId;
}
