#pragma once

#include "chat/engine/HeldChangesData.h"
#include "chat/ui/HeldChangesDecisions.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class ChatCardFrame;
struct ChatRowContext;

// The card of the changes a sandboxed run held for the user because their own tools would run
// them later: up to six rows (the path cut in the middle, the whole path as the row's tooltip,
// the change and its kind, why it was held), then a count, and the user's decision: "保留"
// lands them, "撤销" drops them. The decision is the run's store's, read through the rows'
// `heldChanges` port whenever the card is built, so it outlives the row, a sign-out and a
// relaunch; a store this computer does not have leaves the card without buttons.
class HeldChangesCard : public QWidget {
  Q_OBJECT

 public:
  using Decision = HeldChangesDecisions::Decision;

  static constexpr int shownRows = 6;

  HeldChangesCard(const HeldChangesData& data, const ChatRowContext& context,
                  QWidget* parent = nullptr);
  ~HeldChangesCard() override;

  void keep();
  void drop();

  const QString& storeId() const { return data_.id; }
  Decision decision() const { return decision_; }
  // A decision of this card's store is being made (on this card or another of the same store).
  bool isDeciding() const;
  // The buttons are there.
  bool offersDecision() const;
  // The texts the card shows now, for tests.
  QStringList shownTexts() const;

 Q_SIGNALS:
  // The store's decision came back; the card shows it.
  void decisionFinished();

 private:
  void decide(bool keep);
  // Every card of store `id` shows the decision that came back.
  static void settle(const QString& id, Decision decision);
  void rebuild();
  void rebuildFooter();

  HeldChangesData data_;
  const ChatRowContext& context_;
  Decision decision_;
  ChatCardFrame* frame_;
  QWidget* footer_ = nullptr;
};
