#include "features/dataanalysis/DADashboardScripts.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace DADashboardScripts {

QString literal(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  // "[\"…\"]" without its brackets.
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString tokenScript(const QString& origin, const std::optional<QString>& token) {
  QJsonArray keys;
  for (const char* key : kTokenKeys) keys.append(QString::fromLatin1(key));
  const QString keyList = QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact));
  const QString value = token && !token->isEmpty() ? literal(*token) : QStringLiteral("null");
  return QStringLiteral(
             "(function(){try{if(location.origin!==%1)return;}catch(e){return;}"
             "var t=%2;var keys=%3;"
             "keys.forEach(function(k){try{"
             "if(t===null){localStorage.removeItem(k);return;}"
             "localStorage.setItem(k,k.indexOf('uthorization')>=0?'Bearer '+t:t);"
             "}catch(e){}});})();")
      .arg(literal(origin), value, keyList);
}

QString swipeGuardScript() {
  return QStringLiteral(
      "(function(){"
      "try{var s=document.createElement('style');"
      "s.textContent='*{overscroll-behavior-x:none !important;}';"
      "(document.head||document.documentElement).appendChild(s);}catch(e){}"
      "window.addEventListener('wheel',function(e){"
      "if(Math.abs(e.deltaX)<=Math.abs(e.deltaY))return;"
      "var left=e.deltaX<0;"
      "for(var n=e.target;n&&n.nodeType===1;n=n.parentElement){"
      "var o=getComputedStyle(n).overflowX;"
      "if((o==='auto'||o==='scroll')&&n.scrollWidth>n.clientWidth){"
      "if(left?n.scrollLeft>0:n.scrollLeft+n.clientWidth<n.scrollWidth-1)return;}}"
      "e.preventDefault();e.stopPropagation();"
      "},{capture:true,passive:false});})();");
}

QString hashScript(const QString& hash) {
  return QStringLiteral("location.hash=%1;").arg(literal(hash));
}

QString probeScript() {
  return QStringLiteral(
      "(function(){var h=window.webkit&&window.webkit.messageHandlers;"
      "var r={hasBridge:!!(h&&h.daContext),hasVeltoNotify:typeof window.veltoNotify==='function',"
      "title:document.title,hash:location.hash,href:location.href};"
      "console.log('[DA Debug]',JSON.stringify(r,null,2));return JSON.stringify(r);})()");
}

QString colourSchemeScript(bool dark) {
  return QStringLiteral(
             "(function(dark){var scheme=dark?'dark':'light';"
             "var feature=/\\(\\s*prefers-color-scheme\\s*:\\s*(dark|light)\\s*\\)/gi;"
             "var asks=/prefers-color-scheme/i;"
             "function rewrite(rules){for(var i=0;i<rules.length;i++){var rule=rules[i];"
             "if(rule.cssRules)rewrite(rule.cssRules);if(!rule.media)continue;"
             "if(rule.__veltoMedia===undefined){if(!asks.test(rule.media.mediaText))continue;"
             "rule.__veltoMedia=rule.media.mediaText;}"
             "rule.media.mediaText=rule.__veltoMedia.replace(feature,function(all,wanted){"
             "return wanted.toLowerCase()===scheme?'(min-width: 0px)':'(max-width: 0px)';});}}"
             "for(var s=0;s<document.styleSheets.length;s++){var rules=null;"
             "try{rules=document.styleSheets[s].cssRules;}catch(e){}if(rules)rewrite(rules);}"
             "document.documentElement.style.colorScheme=scheme;return scheme;})(%1)")
      .arg(dark ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace DADashboardScripts
