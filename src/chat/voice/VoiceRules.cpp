#include "chat/voice/VoiceRules.h"

#include "core/EnumRawText.h"

#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>

namespace VoiceRules {

SpaceKeyAction spaceKeyVerdict(const SpaceKeyEvent& event) {
  if (event.mode == Mode::text) return SpaceKeyAction::passThrough;
  if (!event.isSpaceKey) return SpaceKeyAction::passThrough;
  if (event.textViewFocused) return SpaceKeyAction::passThrough;
  if (event.keyDown) {
    if (event.autoRepeat) return SpaceKeyAction::swallow;
    if (event.readingAloud) return SpaceKeyAction::stopSpeaking;
    if (event.state != RecordingState::idle) return SpaceKeyAction::swallow;
    return SpaceKeyAction::startPTT;
  }
  if (event.state == RecordingState::recording) return SpaceKeyAction::endPTT;
  return SpaceKeyAction::swallow;
}

QString spaceKeyActionName(SpaceKeyAction action) {
  static constexpr EnumRawText::Table<SpaceKeyAction, 5> names = {{
      {SpaceKeyAction::passThrough, "passThrough"},
      {SpaceKeyAction::stopSpeaking, "stopSpeaking"},
      {SpaceKeyAction::startPTT, "startPTT"},
      {SpaceKeyAction::endPTT, "endPTT"},
      {SpaceKeyAction::swallow, "swallow"},
  }};
  return EnumRawText::raw(names, action);
}

bool isSmallTalk(const QString& text) {
  static const QString trimmed = QStringLiteral(" \t\n，。！？、~～.!?,");
  static const QSet<QString> phrases = {
      QStringLiteral("你好"),   QStringLiteral("您好"),   QStringLiteral("你好呀"),
      QStringLiteral("你好啊"), QStringLiteral("哈喽"),   QStringLiteral("哈啰"),
      QStringLiteral("嗨"),     QStringLiteral("hi"),     QStringLiteral("hello"),
      QStringLiteral("在吗"),   QStringLiteral("在不在"), QStringLiteral("在么"),
      QStringLiteral("在嘛"),   QStringLiteral("早"),     QStringLiteral("早上好"),
      QStringLiteral("中午好"), QStringLiteral("下午好"), QStringLiteral("晚上好"),
      QStringLiteral("晚安"),   QStringLiteral("谢谢"),   QStringLiteral("谢谢你"),
      QStringLiteral("谢谢啦"), QStringLiteral("多谢"),   QStringLiteral("感谢"),
      QStringLiteral("辛苦了"), QStringLiteral("辛苦啦"), QStringLiteral("好的"),
      QStringLiteral("好"),     QStringLiteral("嗯"),     QStringLiteral("嗯嗯"),
      QStringLiteral("行"),     QStringLiteral("可以"),   QStringLiteral("收到"),
      QStringLiteral("ok"),     QStringLiteral("okay"),   QStringLiteral("好嘞"),
      QStringLiteral("拜拜"),   QStringLiteral("再见"),   QStringLiteral("回头见"),
  };
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && trimmed.contains(text.at(begin))) ++begin;
  while (end > begin && trimmed.contains(text.at(end - 1))) --end;
  return phrases.contains(text.mid(begin, end - begin).toLower());
}

ChunkLevel chunkLevel(const QByteArray& samples) {
  ChunkLevel result;
  const qsizetype count = samples.size() / 2;
  if (count == 0) return result;
  double sum = 0;
  for (qsizetype i = 0; i < count; ++i) {
    const double s = qFromLittleEndian<qint16>(samples.constData() + 2 * i) / 32768.0;
    sum += s * s;
  }
  result.rms = std::sqrt(sum / double(count));
  result.level = float(std::min(1.0, 4 * result.rms));
  result.silent = result.rms < 0.012;
  return result;
}

const QList<VoiceOption>& voiceCatalogue() {
  static const QList<VoiceOption> catalogue = {
      {QStringLiteral("zh_female_wanwanxiaohe_moon_bigtts"),
       QStringLiteral("湾湾小何（女·台湾腔）"), true},
      {QStringLiteral("zh_female_tianmeixiaoyuan_moon_bigtts"), QStringLiteral("甜美小源（女）"),
       true},
      {QStringLiteral("zh_female_shuangkuaisisi_moon_bigtts"), QStringLiteral("爽快思思（女）"),
       true},
      {QStringLiteral("zh_female_wenrouxiaoya_moon_bigtts"), QStringLiteral("温柔小雅（女）"),
       true},
      {QStringLiteral("zh_female_linjianvhai_moon_bigtts"), QStringLiteral("邻家女孩（女）"), true},
      {QStringLiteral("zh_male_jingqiangkanye_moon_bigtts"),
       QStringLiteral("京腔侃爷（男·北京腔）"), false},
      {QStringLiteral("zh_male_beijingxiaoye_moon_bigtts"), QStringLiteral("北京小爷（男·北京腔）"),
       false},
      {QStringLiteral("zh_male_yangguangqingnian_moon_bigtts"), QStringLiteral("阳光青年（男）"),
       false},
      {QStringLiteral("zh_male_wennuanahu_moon_bigtts"), QStringLiteral("温暖阿虎（男）"), false},
      {QStringLiteral("zh_male_shaonianzixin_moon_bigtts"), QStringLiteral("少年梓辛（男）"),
       false},
  };
  return catalogue;
}

QString defaultVoiceId() {
  return QStringLiteral("zh_female_tianmeixiaoyuan_moon_bigtts");
}

QString resolvedVoiceId(const QString& id) {
  for (const VoiceOption& option : voiceCatalogue())
    if (option.id == id) return id;
  return defaultVoiceId();
}

std::optional<QUrl> recognitionSocketURL(const QString& apiBaseURL) {
  QString base = apiBaseURL;
  base.replace(QStringLiteral("https://"), QStringLiteral("wss://"));
  base.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
  const QUrl url(base + QStringLiteral("/api/native/voice/stream"), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  if (url.scheme() != QStringLiteral("ws") && url.scheme() != QStringLiteral("wss"))
    return std::nullopt;
  return url;
}

double meterBarHeight(int index, float level, bool live) {
  static constexpr std::array<double, 5> weights = {0.55, 1.0, 0.75, 1.0, 0.6};
  const double w = weights[std::size_t(((index % 5) + 5) % 5)];
  if (live) return std::max(3.0, double(level) * 18 * w + 3);
  return w * 6 + 4;
}

}  // namespace VoiceRules
