#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

struct ActionCall;

// The machine's devices for the agent: `camera_snap` takes one photo and `camera_clip` records
// a short movie through an external capture program (ffmpeg over V4L2), `location_get` reads the
// position once from GeoClue. Each blocks its caller for a bounded time and answers a prepared
// failure text when the device never does.
namespace DeviceActions {

QByteArray cameraSnap(const ActionCall& call);
QByteArray cameraClip(const ActionCall& call);
QByteArray locationGet(const ActionCall& call);

// The first /dev/video* node present, or the empty text.
QString firstVideoDevice();
// The photos and movies of `folder` older than `age`; all of them with zero.
void removeCaptures(const QString& folder, std::chrono::seconds age);

}  // namespace DeviceActions
