// The stand-in for the service's settings page: it speaks the app's settings messages as the real
// page does, enough to show the app's page host at work. At load it subscribes to the section the
// address names, echoes the identity the app answers with in every later message, lists the
// section's fields and actions from the snapshot, sends a patch when a choice changes and an
// action when its button is pressed, and follows the app's pushes.
#include "DemoServiceAreas.h"

#include <QString>

namespace {

QString script() {
  return QStringLiteral("(function(){var root=document.documentElement;") +
         DemoServiceAreas::themeScript() +
         QStringLiteral(
             "var sections=[['general','通用'],['integrations','集成'],['cliKeys','密钥'],"
             "['schedules','定时任务'],['diagnostics','诊断'],['logs','日志'],['about','关于']];"
             // The fields the app lets this page change, with their choices.
             "var patchable={theme:1,voice:1};"
             "var section=new URLSearchParams(location.search).get('section')||'general';"
             "var identity=null,snapshot=null,seq=0;"
             "function show(line){var item=document.createElement('li');item.textContent=line;"
             "var log=document.getElementById('answers');log.insertBefore(item,log.firstChild);"
             "while(log.children.length>12)log.removeChild(log.lastChild);}"
             "function post(type,extra){var payload={schemaVersion:1,"
             "requestId:'demo-settings-'+Date.now()+'-'+(++seq),section:section};"
             "if(identity)for(var key in identity)payload[key]=identity[key];"
             "for(var name in extra||{})payload[name]=extra[name];"
             "try{window.webkit.messageHandlers.veltoNative.postMessage("
             "JSON.stringify({v:1,type:type,payload:payload}));show('发出 '+type);}"
             "catch(e){show('发不出 '+type+'：这个页面里没有客户端的桥');}}"
             "function text(value){return typeof value==='string'?value:JSON.stringify(value);}"
             "function render(next){snapshot=next;document.getElementById('revision').textContent="
             "'分类 '+next.section+' · 版本 '+next.revision;"
             "var fields=document.getElementById('fields');fields.textContent='';"
             "(next.fields||[]).forEach(function(field){var row=document.createElement('div');"
             "row.className='field';var label=document.createElement('span');"
             "label.textContent=field.label;row.appendChild(label);"
             "if(patchable[field.key]&&Array.isArray(field.options)){"
             "var select=document.createElement('select');select.name=field.key;"
             "field.options.forEach(function(option){var item=document.createElement('option');"
             "item.value=option.value;item.textContent=option.label;"
             "if(option.value===field.value||option.label===field.value)item.selected=true;"
             "select.appendChild(item);});"
             "select.onchange=function(){var values={};values[field.key]=select.value;"
             "post('settings.patch',{expectedRevision:snapshot.revision,values:values});};"
             "row.appendChild(select);}else{var value=document.createElement('b');"
             "value.textContent=text(field.value);row.appendChild(value);}"
             "fields.appendChild(row);});"
             "var actions=document.getElementById('actions');actions.textContent='';"
             "(next.actions||[]).forEach(function(action){"
             "var button=document.createElement('button');button.textContent=action.label;"
             "button.title=action.op;button.disabled=action.enabled===false;"
             "button.onclick=function(){if(action.confirm&&!window.confirm(action.confirm))return;"
             "post('settings.action',{op:action.op,args:{},"
             "expectedRevision:snapshot.revision});};actions.appendChild(button);});}"
             "window.__VELTO_WEB__={receive:function(raw){"
             "var message=typeof raw==='string'?JSON.parse(raw):raw;if(!message)return;"
             "var payload=message.payload||{};"
             "if(message.type==='theme.changed'){apply(payload);return;}"
             "if(message.type==='settings.invalidated'){identity=null;"
             "show('客户端作废了这个页面会话，重新订阅');post('settings.subscribe');return;}"
             "if(payload.pageSessionId)identity={hostInstanceId:payload.hostInstanceId,"
             "pageSessionId:payload.pageSessionId,contextEpoch:payload.contextEpoch};"
             "if(payload.snapshot)render(payload.snapshot);"
             "show('客户端回答 '+message.type+'  '+(payload.ok===false?payload.error:"
             "(payload.message||payload.status||'快照 '+(payload.sequence||0))));}};"
             "var client=window.__VELTO_CLIENT__;apply(client&&client.theme);"
             "window.addEventListener('DOMContentLoaded',function(){"
             "var tabs=document.getElementById('sections');sections.forEach(function(entry){"
             "var button=document.createElement('button');button.textContent=entry[1];"
             "button.title=entry[0];button.onclick=function(){section=entry[0];"
             "post('settings.subscribe');};tabs.appendChild(button);});"
             "if(location.protocol!=='https:')document.getElementById('plain').hidden=false;"
             "post('settings.subscribe');});"
             "})();");
}

}  // namespace

namespace DemoServiceAreas {

std::optional<FakeReply> settingsPage(const QString& path) {
  if (path != QLatin1String("/settings")) return std::nullopt;
  const QString html =
      QStringLiteral(
          "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
          "<meta name=\"color-scheme\" content=\"light dark\"><title>设置</title><style>%2"
          "main{max-width:44em;margin:0 auto;padding:24px}h1{font-size:20px;margin:0 0 8px}"
          "p{margin:0 0 12px;font-size:14px;line-height:1.6;color:var(--muted)}"
          ".row{display:flex;flex-wrap:wrap;gap:8px;margin:12px 0}"
          ".field{display:flex;justify-content:space-between;gap:16px;padding:6px 0;"
          "font-size:14px;border-bottom:1px solid color-mix(in srgb,var(--muted) 25%,transparent)}"
          ".field b{font-weight:500;text-align:right;word-break:break-all}"
          "button,select{font:inherit;font-size:14px;padding:5px 10px;border-radius:6px;"
          "border:1px solid var(--muted);background:transparent;color:var(--text)}"
          "button{cursor:pointer}button:disabled{opacity:.5;cursor:default}"
          "ul{list-style:none;padding:0;margin:12px 0 0;font-size:13px;line-height:1.8;"
          "color:var(--muted);word-break:break-all}</style>"
          "<script>%1</script></head><body><main><h1>设置</h1>"
          "<p>这里是演示服务，代替真正的设置页。它像真页面一样向客户端订阅分类、"
          "显示快照、改动外观或音色、执行操作；客户端的回答列在下面。</p>"
          "<p id=\"plain\" hidden>这个页面不是 https 打开的，客户端的桥不会回答它。</p>"
          "<div id=\"sections\" class=\"row\"></div><p id=\"revision\"></p>"
          "<div id=\"fields\"></div><div id=\"actions\" class=\"row\"></div>"
          "<ul id=\"answers\"></ul></main></body></html>")
          .arg(script(), DemoServiceAreas::pageColours());
  return FakeReply::raw(200, html.toUtf8(), "text/html; charset=utf-8");
}

}  // namespace DemoServiceAreas
