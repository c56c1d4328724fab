#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

// The service played from a scenario on loopback, for running the app on a machine that cannot
// reach the real one. HTTP answers come from worker threads; the push socket lives on the thread
// that made the service, whose event loop must run.
class DemoService {
 public:
  // With `folder`, the newest conversation of the list is bound to that folder of this
  // machine, so that the scripted file calls have somewhere to act.
  explicit DemoService(const QJsonObject& scenario, QString folder = {});
  ~DemoService();
  DemoService(const DemoService&) = delete;
  DemoService& operator=(const DemoService&) = delete;

  // Reads a scenario file, with the scenario it "extends" under it; an empty object and `error`
  // set when one of them is not a JSON object.
  static QJsonObject readScenario(const QString& path, QString* error);

  // Keeps the sessions the app creates and changes in `path` (read now, written as they
  // change), so a relaunch over the same profile lists them again and never reuses an id.
  void setStateFile(const QString& path);

  // The app's ~/.velto/skills, where the skill creator's agent writes the skills it makes.
  void setSkillsFolder(const QString& path);

  // The key the offered update is signed with (the demo's own, PEM); before start().
  void setUpdateKey(const QByteArray& privateKeyPem);
  // Its public half as the app's release key setting holds it (base64 SubjectPublicKeyInfo).
  static QString updatePublicKey(const QByteArray& privateKeyPem);

  bool start();
  QString baseURL() const;
  QString webSocketURL() const;
  // Serves the same routes over TLS for the web views, which reach it as *.velto.test through
  // a host-resolver rule; the port, or 0 when it cannot listen.
  int startTls();
  static QString tlsCertificateSpki();

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
