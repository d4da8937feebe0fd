#include "ControllerWriteGuard.h"

#include "Define.h"

ControllerWriteGuard::ControllerWriteGuard(VelmoProtocol *protocol, std::function<void(const QString &)> refuse)
    : m_protocol(protocol)
    , m_refuse(std::move(refuse))
{
}

QString ControllerWriteGuard::refusal(ControllerIdle::Action action) const
{
    // An upgrade begun by another PraxaDesk, or before this one was opened, may not have a board
    // at work yet: the service's own word on what it does covers that.
    return ControllerIdle::refusal(m_protocol, g_strCurrentIP, action);
}

bool ControllerWriteGuard::allows(ControllerIdle::Action action) const
{
    return ControllerIdle::allows(m_protocol, g_strCurrentIP, m_refuse, action);
}
