// Installs a program-wide service for a scope and puts the previous one back
// on every exit path. Every install-and-restore pair of a hook goes through
// this helper.
#pragma once

namespace kv {

/// Install is the service's own installer: it takes the new service (not
/// owned; nullptr restores the default) and returns the previous one.
template <typename Service, Service* (*Install)(Service*)>
class ScopedService {
 public:
  explicit ScopedService(Service& service) : m_previous(Install(&service)) {}
  ~ScopedService() { Install(m_previous); }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  Service* m_previous;
};

}  // namespace kv
