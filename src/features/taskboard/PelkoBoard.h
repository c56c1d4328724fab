#pragma once

#include "features/taskboard/PelkoJson.h"
#include "features/taskboard/PelkoRoutine.h"
#include "features/taskboard/PelkoTask.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <variant>

// The counters of the board, as the service computes them.
struct PelkoSummary {
  qint64 todo = 0;
  qint64 running = 0;
  qint64 doneToday = 0;
  qint64 routines = 0;

  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v.req("todo", r.todo);
    v.req("running", r.running);
    v.req("doneToday", r.doneToday);
    v.req("routines", r.routines);
  }
  friend bool operator==(const PelkoSummary&, const PelkoSummary&) = default;
};

// The done column, delivered in pages.
struct PelkoDone {
  QList<PelkoTask> today;
  QList<PelkoTask> earlier;
  std::optional<qint64> total;
  std::optional<bool> hasMore;
  std::optional<qint64> nextOffset;

  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v.req("today", r.today);
    v.req("earlier", r.earlier);
    v.opt("total", r.total);
    v.opt("hasMore", r.hasMore);
    v.opt("nextOffset", r.nextOffset);
  }
  friend bool operator==(const PelkoDone&, const PelkoDone&) = default;
};

struct PelkoColumns {
  QList<PelkoTask> todo;
  QList<PelkoTask> next;
  QList<PelkoTask> running;
  PelkoDone done;

  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v.req("todo", r.todo);
    v.req("next", r.next);
    v.req("running", r.running);
    v.req("done", r.done);
  }
  friend bool operator==(const PelkoColumns&, const PelkoColumns&) = default;
};

struct PelkoBoard {
  PelkoSummary summary;
  PelkoColumns columns;
  QList<PelkoRoutine> routines;

  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v.req("summary", r.summary);
    v.req("columns", r.columns);
    v.req("routines", r.routines);
  }
  friend bool operator==(const PelkoBoard&, const PelkoBoard&) = default;
};

// The whole reply of the board load. Any failure anywhere fails all of it: no partial board.
struct PelkoEnvelope {
  qint64 code = 0;
  std::optional<QString> msg;
  std::optional<PelkoBoard> data;

  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v.req("code", r.code);
    v.opt("msg", r.msg);
    v.opt("data", r.data);
  }
  friend bool operator==(const PelkoEnvelope&, const PelkoEnvelope&) = default;

  // The body read strictly, or where and why it failed.
  static std::variant<PelkoEnvelope, PelkoJson::Failure> decode(const QByteArray& body);
  QJsonObject toJson() const { return PelkoJson::writeRecord(*this); }
};
