#pragma once

class QString;

// One info line under the service client's tag ("Serverless"); any thread.
void serverlessLog(const QString& message);
