// One connection to the rig through hamlib: open, set PTT and read it back, close.
#include "rig/rig_session.h"

#include <hamlib/rig.h>

#include <cstdlib>
#include <mutex>

namespace {

void quietHamlib() {
  static std::once_flag once;
  std::call_once(once, [] { rig_set_debug(RIG_DEBUG_NONE); });
}

bool setConf(RIG* rig, const char* name, const std::string& value) {
  const token_t token = rig_token_lookup(rig, name);
  return token != RIG_CONF_END && rig_set_conf(rig, token, value.c_str()) == RIG_OK;
}

/// Rigs that have no PTT to read (or none through this backend) answer with a soft error that
/// says just that; their set is then taken at its word.
bool cannotReport(int code) { return code == -RIG_ENAVAIL || code == -RIG_ENIMPL; }

/// A set that failed with one of these was turned down before the rig did anything: hamlib has no
/// way to key this rig (a model without PTT answers "Invalid parameter"), or the rig or rigctld
/// rejected the command.
bool refusedBeforeActing(int code) {
  return code == -RIG_EINVAL || code == -RIG_ENIMPL || code == -RIG_ENAVAIL || code == -RIG_ERJCTED;
}

}  // namespace

RigSession::RigSession(RigTarget target, int netTimeoutMs) : m_target(std::move(target)), m_netTimeoutMs(netTimeoutMs) {
  quietHamlib();
}

RigSession::~RigSession() { close(); }

RigSession::Result RigSession::open() {
  close();
  rig_model_t model = RIG_MODEL_DUMMY;
  switch (m_target.kind) {
    case RigTarget::Kind::Rigctld:
      model = RIG_MODEL_NETRIGCTL;
      break;
    case RigTarget::Kind::Model:
      model = rig_model_t(m_target.model);
      break;
    default:
      break;
  }
  m_rig = rig_init(model);
  if (!m_rig) {
    m_error = "hamlib has no rig model " + std::to_string(model);
    return Result::Lost;
  }
  bool configured = true;
  switch (m_target.kind) {
    case RigTarget::Kind::Rigctld:
      configured = setConf(m_rig, "rig_pathname", m_target.rigctldAddress());
      break;
    case RigTarget::Kind::Model:
      if (!m_target.device.empty()) configured = setConf(m_rig, "rig_pathname", m_target.device);
      if (configured && m_target.speedBaud > 0)
        configured = setConf(m_rig, "serial_speed", std::to_string(m_target.speedBaud));
      break;
    case RigTarget::Kind::PttRts:
    case RigTarget::Kind::PttDtr:
      configured = setConf(m_rig, "ptt_type", m_target.kind == RigTarget::Kind::PttRts ? "RTS" : "DTR") &&
                   setConf(m_rig, "ptt_pathname", m_target.device);
      break;
    case RigTarget::Kind::None:
      break;
  }
  // A network peer that accepts and then stays silent would hold every call for hamlib's
  // default (seconds, with retries); a serial rig keeps the timing its backend knows it needs.
  if (configured && m_rig->caps->port_type == RIG_PORT_NETWORK) {
    configured = setConf(m_rig, "timeout", std::to_string(m_netTimeoutMs)) && setConf(m_rig, "retry", "0");
  }
  if (!configured) {
    m_error = "hamlib refused the port settings";
    close();
    return Result::Lost;
  }
  // PTT is read back right after it is set: from the rig, never from hamlib's cache.
  rig_set_cache_timeout_ms(m_rig, HAMLIB_CACHE_ALL, 0);
  const int code = rig_open(m_rig);
  if (code != RIG_OK) {
    fail(code);
    close();
    return Result::Lost;
  }
  m_open = true;
  m_vfoMode = m_target.kind == RigTarget::Kind::Rigctld && m_rig->state.vfo_opt != 0;
  return Result::Ok;
}

RigSession::Result RigSession::setPtt(bool on) {
  if (!m_open) return Result::Lost;
  m_untouched = false;
  const int code = rig_set_ptt(m_rig, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
  if (code != RIG_OK) {
    const Result r = fail(code);
    m_untouched = r == Result::Refused && refusedBeforeActing(code);
    return r;
  }
  bool now = on;
  const Result r = readPtt(&now);
  if (r != Result::Ok) return r;
  if (now != on) {
    m_error = on ? "the rig reports receive after PTT on" : "the rig reports transmit after PTT off";
    return Result::Refused;
  }
  return Result::Ok;
}

RigSession::Result RigSession::readPtt(bool* on) {
  if (!m_open) return Result::Lost;
  ptt_t ptt = RIG_PTT_OFF;
  const int code = rig_get_ptt(m_rig, RIG_VFO_CURR, &ptt);
  if (cannotReport(code)) return Result::Ok;
  if (code != RIG_OK) return fail(code);
  *on = ptt != RIG_PTT_OFF;
  return Result::Ok;
}

void RigSession::close() {
  if (!m_rig) return;
  if (m_open) rig_close(m_rig);
  rig_cleanup(m_rig);
  m_rig = nullptr;
  m_open = false;
}

RigSession::Result RigSession::fail(int code) {
  // rigerror2() ends its words with a line break (rigerror() adds what hamlib said before).
  std::string text = rigerror2(code);
  const std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.erase(end);
  m_error = text.empty() ? "hamlib error " + std::to_string(code) : text;
  const int e = std::abs(code);
  if (RIG_IS_SOFT_ERRCODE(e)) return Result::Refused;
  close();
  return Result::Lost;
}
