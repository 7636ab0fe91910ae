// Session mediator of the platform: knows the engine's current session.
#pragma once

#include <string>

class C_SessionManagerMediator {
public:
    static C_SessionManagerMediator& GetInstance();

    virtual ~C_SessionManagerMediator();
    /// The identifier of the current session.
    virtual const std::string& GetCurrentSessionId() const;

    /// Set by the host whenever its current session changes.
    void SetCurrentSessionId(const std::string& i_sSessionId);

protected:
    C_SessionManagerMediator() = default;

private:
    std::string m_sCurrentSessionId;
};
