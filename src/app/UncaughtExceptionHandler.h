#pragma once

class IncidentRecorder;

// What happens to an exception that nothing caught, on whichever thread it was raised: its
// name, reason and stack go into this run's crash log, the incident is logged as an error
// line with the diagnostic context (sent with the next upload), and the process ends with
// status 1. It shows no window: a dialog on a worker thread, or in a main thread whose state
// the exception broke, could hang instead of ending.
namespace UncaughtExceptionHandler {

// Replaces the process's terminate handler, once; later calls do nothing.
void install();

// Where the incident goes from now on (its file and, as critical, the log); none: the log only.
// The recorder must outlive its use here: its owner sets none before it goes.
void useIncidentRecorder(IncidentRecorder* incidents);

}  // namespace UncaughtExceptionHandler
