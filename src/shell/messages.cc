#include "shell/messages.h"

#include <functional>

#include "analyser/analyser_errors.h"
#include "api/client.h"
#include "app/app.h"
#include "base/context.h"
#include "base/os_error.h"
#include "base/strings.h"
#include "hunt/history.h"
#include "hunt/hunt_errors.h"
#include "hunt/journal.h"
#include "shell/calls.h"
#include "shell/login_calls.h"
#include "typer/runner.h"
#include "update/update.h"
#include "vault/vault.h"

namespace vantor::shell {
namespace {

using Match = std::function<bool(const Error&)>;

struct MessageRow {
  Match match;
  const char* text;  // may hold one %s: the client's name
};

Match Sentinel(const Error& s) {
  return [s](const Error& e) { return Is(e, s); };
}
Match Either(const Error& a, const Error& b) {
  return [a, b](const Error& e) { return Is(e, a) || Is(e, b); };
}
Match ServiceCode(const char* code) {
  return [code](const Error& e) {
    const api::ServiceError* s = api::AsServiceError(e);
    return s != nullptr && s->code == code;
  };
}
bool NotAvailable(const Error& e) {
  const api::ServiceError* s = api::AsServiceError(e);
  return s != nullptr && s->status == 404 && s->code.empty();
}
bool DeclinedElevation(const Error& e) {
  const OsError* os = As<OsError>(e);
  return os != nullptr && os->code == kErrorCancelled;
}
// The client window was not found on the login road, which names its client.
bool NoClientOnLogin(const Error& e) {
  return Is(e, typer::ErrNoClient) && As<typer::ClientError>(e) != nullptr;
}

const std::vector<MessageRow>& HuntTable() {
  static const std::vector<MessageRow> kRows = {
      {Sentinel(hunt::ErrCalibrationNoCopy),
       "Não vi nenhuma cópia nova do Hunt Analyser. No client, clique com o botão direito no "
       "Hunt Analyser › Copy to clipboard e tente de novo."},
      {Sentinel(analyser::ErrCopyUnreadable),
       "O texto copiado não é de um Hunt Analyser: nem do solo, nem do de party."},
      {Sentinel(analyser::ErrNotPartyCopy), "O texto copiado não é do Party Hunt Analyser."},
      {Sentinel(analyser::ErrOutOfRange),
       "Os números da cópia são grandes demais para dividir. Confira a cópia no client."},
      {Sentinel(analyser::ErrWindowNotFound),
       "Não achei o Hunt Analyser no ponto marcado. Marque de novo pegando a janela inteira, com "
       "a linha Session."},
      {Sentinel(analyser::ErrMismatch),
       "Os números da janela mudaram entre a cópia e a captura. Copie de novo com o personagem "
       "parado."},
      {Sentinel(hunt::ErrNoCrop),
       "Marque o Hunt Analyser primeiro (o client pode ter mudado de tamanho)."},
      {Sentinel(hunt::ErrCropOutside), "A marcação ficou fora do client. Marque de novo."},
      {Sentinel(hunt::ErrNotWatching), "Nenhuma hunt está sendo acompanhada."},
      {Sentinel(hunt::ErrBlankSnapshot),
       "A captura do client veio preta. Rode o diagnóstico de captura e mande o resultado."},
      {Sentinel(hunt::ErrNoSuchHunt), "Esta hunt não está mais no histórico."},
      {Sentinel(hunt::ErrHuntExists),
       "Já existe uma hunt com esse nome no histórico; a apagada ficou na lixeira do app."},
      {Sentinel(hunt::ErrInvalidHuntID), "Esta hunt não está no histórico."},
      {[](const Error& e) { return Is(e, typer::ErrNoClient) && !NoClientOnLogin(e); },
       "Não encontrei o client aberto. Abra o jogo e tente de novo."},
      {[](const Error& e) {
         return Is(e, desktop::ErrWaylandClient) && As<typer::ClientError>(e) == nullptr;
       },
       "O client abriu direto no Wayland, onde o Vantor App não consegue ver a janela dele. Feche "
       "o client, abra de novo pelo XWayland (por exemplo, com QT_QPA_PLATFORM=xcb) e tente de "
       "novo."},
  };
  return kRows;
}

const std::vector<MessageRow>& LoginTable() {
  static const std::vector<MessageRow> kRows = {
      {Sentinel(typer::ErrElevated),
       "O client do %s está aberto como administrador, e o Windows não deixa um programa comum "
       "digitar nele. Reabra o Vantor App como administrador e clique em Entrar de novo."},
      {DeclinedElevation, "Tudo bem, o app segue sem permissão de administrador."},
      {Sentinel(typer::ErrNoClick),
       "Nenhum clique no client a tempo. Clique em Ajustar campos e tente de novo."},
      {Sentinel(typer::ErrFieldsNotFound),
       "O app não achou os campos de login do %s onde clicou e parou antes de digitar a senha. "
       "Ajuste os campos uma vez (leva 5 segundos) e clique em Entrar de novo."},
      {Sentinel(typer::ErrClickOrder),
       "Clique primeiro no campo de e-mail e depois no campo de senha, que fica embaixo dele."},
      {Sentinel(typer::ErrClickOutside),
       "O clique caiu fora da janela do %s. Clique dentro dos campos do client."},
      {Sentinel(ErrCanceled), "Ajuste cancelado."},
      {Sentinel(app::ErrNoCalibration),
       "O client oficial não precisa de ajuste: o app chega nos campos pelo teclado."},
  };
  return kRows;
}

const std::vector<MessageRow>& GeneralTable() {
  static const std::vector<MessageRow> kRows = {
      {Either(update::ErrBadSignature, update::ErrBadHash),
       "A atualização baixada não confere com a assinatura do Vantor e foi descartada. O app "
       "segue na versão atual."},
      {Sentinel(app::ErrNotPaired), "Este app foi desconectado do Vantor. Conecte de novo."},
      {Sentinel(app::ErrLocked), "O cofre trancou. Digite a senha do cofre."},
      {Sentinel(app::ErrNoVaultKeys), "Crie a senha do cofre no site primeiro."},
      {Sentinel(app::ErrRisk), "Leia e aceite o aviso antes do primeiro login."},
      {Sentinel(app::ErrUnsupported),
       "O login automático ainda não funciona com o client deste servidor."},
      {Either(app::ErrNoLogin, typer::ErrMissingLogin),
       "Esta conta não tem e-mail e senha salvos que você possa abrir."},
      {Sentinel(vault::ErrWrongPassword), "Senha do cofre errada."},
      {NoClientOnLogin,
       "Abra o client do %s na tela de login e clique de novo. O login vai para o client do "
       "servidor da conta."},
      {Sentinel(desktop::ErrWaylandClient),
       "O client do %s abriu direto no Wayland, onde o Vantor App não consegue achar a janela nem "
       "digitar nela. Feche o client, abra de novo pelo XWayland (por exemplo, com "
       "QT_QPA_PLATFORM=xcb) e clique de novo."},
      {Sentinel(typer::ErrInGame),
       "O client do %s já está com um personagem logado. Faça logout e clique de novo."},
      {Sentinel(typer::ErrFocusLost),
       "Você clicou em outra janela no meio do login. Nada mais foi digitado; clique de novo."},
      {Sentinel(typer::ErrModifiersHeld),
       "Solte Ctrl, Alt, AltGr, Shift e a tecla Windows e clique de novo: com elas apertadas, as "
       "letras viram atalhos no client."},
      {Sentinel(typer::ErrNotConfirmed),
       "O client não entrou no jogo. Confira o que foi digitado e tente de novo."},
      {ServiceCode("DEVICE_EXPIRED"), "O código expirou. Clique em Conectar de novo."},
      {ServiceCode("KEY_PENDING"),
       "O dono ainda precisa abrir o cofre no site para liberar este login para você."},
      {ServiceCode("LEGACY_LOGIN"),
       "Abra o cofre no site uma vez para passar este login para o cofre fechado."},
      {ServiceCode("APPROVAL_REQUIRED"),
       "O dono pede aprovação a cada login. Peça o código no site."},
      {NotAvailable,
       "O Vantor ainda não liberou a conexão deste app. Tente de novo depois da próxima "
       "atualização do site."},
      {Sentinel(app::ErrNoTarget),
       "Escolha uma pessoa (por e-mail) ou um time, e pelo menos uma conta."},
      {ServiceCode("USER_NOT_FOUND"), "Nenhuma conta do Vantor com esse e-mail."},
      {ServiceCode("PROOF_INVALID"), "Abra o cofre de novo para mudar acessos."},
      {ServiceCode("INVALID_INPUT"),
       "Confira os dados: não dá para dar acesso a você mesmo nem a um time que não é seu."},
      {ServiceCode("RATE_LIMITED"), "Muitos pedidos seguidos. Espere um minuto."},
      {Sentinel(update::ErrApplying),
       "A atualização já está sendo instalada. Espere o app abrir de novo."},
      {Sentinel(ErrLoginRunning),
       "Um login já está em andamento. Espere ele terminar e clique de novo."},
      {Sentinel(ErrBusy),
       "O app recebeu pedidos demais de uma vez. Espere um instante e tente de novo."},
      {Sentinel(ErrOpenRaised),
       "O app está aberto como administrador e, por segurança, não abre o navegador nem pastas "
       "assim. Feche o app e abra de novo sem ser administrador."},
  };
  return kRows;
}

std::string Lookup(const std::vector<MessageRow>& rows, const Error& err) {
  for (const auto& row : rows) {
    if (!row.match(err)) continue;
    std::string text = row.text;
    if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, ClientName(err));
    return text;
  }
  return "";
}

}  // namespace

std::string ClientName(const Error& err) {
  if (const auto* c = As<typer::ClientError>(err)) return c->client;
  return "Tibia";
}

std::string HuntMessage(const Error& err) { return Lookup(HuntTable(), err); }
std::string LoginMessage(const Error& err) { return Lookup(LoginTable(), err); }

std::string Message(const std::optional<Error>& err) {
  if (!err) return "";
  for (auto* table : {&HuntTable(), &LoginTable(), &GeneralTable()}) {
    if (std::string text = Lookup(*table, *err); !text.empty()) return text;
  }
  return kFallbackMessage;
}

std::string ErrorCode(const std::optional<Error>& err) {
  if (!err) return "";
  if (Is(*err, typer::ErrElevated)) return "elevated";
  if (Is(*err, typer::ErrFieldsNotFound)) return "fields";
  return "";
}

}  // namespace vantor::shell
