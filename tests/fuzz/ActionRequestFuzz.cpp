// The local action server's side of the machine: raw HTTP requests to the loopback endpoint
// (with "@PORT@" and "@TOKEN@" in the input standing for this run's port and token, so that
// requests past the checks are reached too), then the same input's JSON as an action call
// bound to a project folder, as the engine dispatches the agent's tool calls. Only actions
// that read or add inside the folder are called: the others start programs (the spreadsheet
// reader runs Python, so the endpoint here serves only "ping"), drive the desktop or reach the
// network, and their arguments go through the same path checks.
#include "FuzzSupport.h"

#include "agent/server/NativeAPIServer.h"
#include "agent/server/NativeActionDispatcher.h"
#include "chat/engine/NativeFolderBinding.h"
#include "core/JsonRead.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

struct Bed {
  Bed() {
    QDir(folder.path()).mkpath(QStringLiteral("docs/inner"));
    for (const auto& [name, text] :
         {std::pair{"docs/a.txt", "第一行\n第二行\n"}, std::pair{"docs/inner/b.md", "# 标题\n"},
          std::pair{"notes.csv", "a,b\n1,2\n"}}) {
      QFile file(folder.filePath(QString::fromUtf8(name)));
      if (!file.open(QIODevice::WriteOnly)) abort();
      file.write(text);
    }
    QFile::link(QStringLiteral("/etc"), folder.filePath(QStringLiteral("out")));
    root = QDir(folder.path()).canonicalPath();
    server = std::make_unique<NativeAPIServer>(
        dispatcher,
        NativeAPIServer::Options{
            .port = 0, .servedActions = {QStringLiteral("ping")}, .maxBodyBytes = 64 * 1024});
    if (!server->start()) abort();
  }

  QTemporaryDir folder;
  QString root;
  std::shared_ptr<NativeActionDispatcher> dispatcher = std::make_shared<NativeActionDispatcher>();
  std::unique_ptr<NativeAPIServer> server;
};

// Sends `request` over a fresh loopback connection and reads the reply to its close.
void exchange(quint16 port, const QByteArray& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{.tv_sec = 2, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  }
  ::close(fd);
}

}  // namespace

VELTO_FUZZ_START(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bed bed;
  QByteArray request = fuzz::bytes(data, size);
  request.replace("@PORT@", QByteArray::number(bed.server->port()));
  request.replace("@TOKEN@", bed.server->token());
  exchange(bed.server->port(), request);

  const qsizetype head = request.indexOf("\r\n\r\n");
  const std::optional<QJsonObject> call =
      JsonRead::parseObject((head < 0 ? request : request.mid(head + 4)).trimmed());
  if (!call) return 0;
  const QString action = call->value(QStringLiteral("action")).toString();
  static const QSet<QString> reading{QStringLiteral("file_read"),
                                     QStringLiteral("read_file"),
                                     QStringLiteral("file_list"),
                                     QStringLiteral("list_files"),
                                     QStringLiteral("file_search"),
                                     QStringLiteral("file_scan"),
                                     QStringLiteral("dir_create"),
                                     QStringLiteral("ping"),
                                     QStringLiteral("project_memory_append")};
  if (reading.contains(action))
    bed.dispatcher->dispatch(action, *call, NativeFolderBinding::folder(bed.root));
  return 0;
}
