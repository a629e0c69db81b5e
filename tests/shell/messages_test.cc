#include "shell/messages.h"

#include <gtest/gtest.h>

#include "analyser/analyser_errors.h"
#include "api/client.h"
#include "app/app.h"
#include "base/os_error.h"
#include "hunt/hunt_errors.h"
#include "shell/calls.h"
#include "support/fake_api.h"
#include "typer/runner.h"
#include "update/update.h"
#include "vault/vault.h"

namespace vantor::shell {
namespace {

using testing::ServiceError;

Error InClient(Error e, const char* client) {
  return MakeError<typer::ClientError>(std::move(e), client);
}

TEST(MessagesTest, EveryRow) {
  struct Row {
    const char* name;
    Error err;
    const char* text;
    const char* code;
  } rows[] = {
      // hunt table
      {"no copy", hunt::ErrCalibrationNoCopy,
       "Não vi nenhuma cópia nova do Hunt Analyser. No client, clique com o botão direito no "
       "Hunt Analyser › Copy to clipboard e tente de novo.",
       ""},
      {"copy unreadable", Wrap(analyser::ErrCopyUnreadable, "calibrate"),
       "O texto copiado não é de um Hunt Analyser: nem do solo, nem do de party.", ""},
      {"not a party copy", Wrap(analyser::ErrNotPartyCopy, "split"),
       "O texto copiado não é do Party Hunt Analyser.", ""},
      {"party figures out of range", analyser::ErrOutOfRange,
       "Os números da cópia são grandes demais para dividir. Confira a cópia no client.", ""},
      {"window not found", analyser::ErrWindowNotFound,
       "Não achei o Hunt Analyser no ponto marcado. Marque de novo pegando a janela inteira, "
       "com a linha Session.",
       ""},
      {"mismatch", analyser::ErrMismatch,
       "Os números da janela mudaram entre a cópia e a captura. Copie de novo com o personagem "
       "parado.",
       ""},
      {"no crop", hunt::ErrNoCrop,
       "Marque o Hunt Analyser primeiro (o client pode ter mudado de tamanho).", ""},
      {"crop outside", hunt::ErrCropOutside, "A marcação ficou fora do client. Marque de novo.",
       ""},
      {"not watching", hunt::ErrNotWatching, "Nenhuma hunt está sendo acompanhada.", ""},
      {"blank", hunt::ErrBlankSnapshot,
       "A captura do client veio preta. Rode o diagnóstico de captura e mande o resultado.", ""},
      {"no client from the hunt", typer::ErrNoClient,
       "Não encontrei o client aberto. Abra o jogo e tente de novo.", ""},
      {"a Wayland client from the hunt", desktop::ErrWaylandClient,
       "O client abriu direto no Wayland, onde o Vantor App não consegue ver a janela dele. Feche "
       "o client, abra de novo pelo XWayland (por exemplo, com QT_QPA_PLATFORM=xcb) e tente de "
       "novo.",
       ""},
      // login table
      {"elevated in RubinOT", InClient(typer::ErrElevated, "RubinOT"),
       "O client do RubinOT está aberto como administrador, e o Windows não deixa um programa "
       "comum digitar nele. Reabra o Vantor App como administrador e clique em Entrar de novo.",
       "elevated"},
      {"elevated, no client named", typer::ErrElevated,
       "O client do Tibia está aberto como administrador, e o Windows não deixa um programa "
       "comum digitar nele. Reabra o Vantor App como administrador e clique em Entrar de novo.",
       "elevated"},
      {"declined elevation", Wrap(MakeError<OsError>("ShellExecuteEx: cancelled", 1223), "elevate"),
       "Tudo bem, o app segue sem permissão de administrador.", ""},
      {"no click", InClient(typer::ErrNoClick, "DeusOT"),
       "Nenhum clique no client a tempo. Clique em Ajustar campos e tente de novo.", ""},
      {"fields", InClient(typer::ErrFieldsNotFound, "DeusOT"),
       "O app não achou os campos de login do DeusOT onde clicou e parou antes de digitar a "
       "senha. Ajuste os campos uma vez (leva 5 segundos) e clique em Entrar de novo.",
       "fields"},
      {"click order", typer::ErrClickOrder,
       "Clique primeiro no campo de e-mail e depois no campo de senha, que fica embaixo dele.", ""},
      {"click outside", InClient(typer::ErrClickOutside, "RubinOT"),
       "O clique caiu fora da janela do RubinOT. Clique dentro dos campos do client.", ""},
      {"cancelled", Wrap(ErrCanceled, "calibrate"), "Ajuste cancelado.", ""},
      {"no calibration", app::ErrNoCalibration,
       "O client oficial não precisa de ajuste: o app chega nos campos pelo teclado.", ""},
      // general table
      {"bad signature", Wrap(update::ErrBadSignature, "update"),
       "A atualização baixada não confere com a assinatura do Vantor e foi descartada. O app "
       "segue na versão atual.",
       ""},
      {"bad hash", update::ErrBadHash,
       "A atualização baixada não confere com a assinatura do Vantor e foi descartada. O app "
       "segue na versão atual.",
       ""},
      {"not paired", app::ErrNotPaired, "Este app foi desconectado do Vantor. Conecte de novo.",
       ""},
      {"locked", app::ErrLocked, "O cofre trancou. Digite a senha do cofre.", ""},
      {"no vault keys", app::ErrNoVaultKeys, "Crie a senha do cofre no site primeiro.", ""},
      {"risk", app::ErrRisk, "Leia e aceite o aviso antes do primeiro login.", ""},
      {"unsupported", app::ErrUnsupported,
       "O login automático ainda não funciona com o client deste servidor.", ""},
      {"no login", app::ErrNoLogin,
       "Esta conta não tem e-mail e senha salvos que você possa abrir.", ""},
      {"missing login", InClient(typer::ErrMissingLogin, "Tibia"),
       "Esta conta não tem e-mail e senha salvos que você possa abrir.", ""},
      {"wrong password", vault::ErrWrongPassword, "Senha do cofre errada.", ""},
      {"no client on the login road", InClient(typer::ErrNoClient, "RubinOT"),
       "Abra o client do RubinOT na tela de login e clique de novo. O login vai para o client do "
       "servidor da conta.",
       ""},
      {"a Wayland client on the login road", InClient(desktop::ErrWaylandClient, "Tibia"),
       "O client do Tibia abriu direto no Wayland, onde o Vantor App não consegue achar a janela "
       "nem digitar nela. Feche o client, abra de novo pelo XWayland (por exemplo, com "
       "QT_QPA_PLATFORM=xcb) e clique de novo.",
       ""},
      {"in game", InClient(typer::ErrInGame, "DeusOT"),
       "O client do DeusOT já está com um personagem logado. Faça logout e clique de novo.", ""},
      {"focus lost", typer::ErrFocusLost,
       "Você clicou em outra janela no meio do login. Nada mais foi digitado; clique de novo.", ""},
      {"modifiers held", InClient(typer::ErrModifiersHeld, "Tibia"),
       "Solte Ctrl, Alt, AltGr, Shift e a tecla Windows e clique de novo: com elas apertadas, as "
       "letras viram atalhos no client.",
       ""},
      {"login not confirmed", InClient(typer::ErrNotConfirmed, "Tibia"),
       "O client não entrou no jogo. Confira o que foi digitado e tente de novo.", ""},
      {"expired", ServiceError(400, "DEVICE_EXPIRED"),
       "O código expirou. Clique em Conectar de novo.", ""},
      {"key pending", ServiceError(409, "KEY_PENDING"),
       "O dono ainda precisa abrir o cofre no site para liberar este login para você.", ""},
      {"legacy", ServiceError(409, "LEGACY_LOGIN"),
       "Abra o cofre no site uma vez para passar este login para o cofre fechado.", ""},
      {"approval", ServiceError(403, "APPROVAL_REQUIRED"),
       "O dono pede aprovação a cada login. Peça o código no site.", ""},
      {"not available", ServiceError(404, ""),
       "O Vantor ainda não liberou a conexão deste app. Tente de novo depois da próxima "
       "atualização do site.",
       ""},
      {"no target", app::ErrNoTarget,
       "Escolha uma pessoa (por e-mail) ou um time, e pelo menos uma conta.", ""},
      {"user not found (a 404 with a code)", ServiceError(404, "USER_NOT_FOUND"),
       "Nenhuma conta do Vantor com esse e-mail.", ""},
      {"proof", ServiceError(403, "PROOF_INVALID"), "Abra o cofre de novo para mudar acessos.", ""},
      {"invalid input", ServiceError(400, "INVALID_INPUT"),
       "Confira os dados: não dá para dar acesso a você mesmo nem a um time que não é seu.", ""},
      {"rate limited", ServiceError(429, "RATE_LIMITED"),
       "Muitos pedidos seguidos. Espere um minuto.", ""},
      {"second update at once", Wrap(update::ErrApplying, "applyUpdate"),
       "A atualização já está sendo instalada. Espere o app abrir de novo.", ""},
      {"raised app opening nothing", Wrapf(ErrOpenRaised, "no user %d", 4123456),
       "O app está aberto como administrador e, por segurança, não abre o navegador nem pastas "
       "assim. Feche o app e abra de novo sem ser administrador.",
       ""},
      // fallback
      {"unknown", Errorf("connection reset"), "Algo deu errado. Tente de novo.", ""},
      {"other service status", ServiceError(500, ""), "Algo deu errado. Tente de novo.", ""},
      {"deadline", ErrDeadlineExceeded, "Algo deu errado. Tente de novo.", ""},
      // precedence: the hunt table first
      {"a hunt error inside a client error keeps the hunt text",
       Wrap(InClient(hunt::ErrNoCrop, "RubinOT"), "x"),
       "Marque o Hunt Analyser primeiro (o client pode ter mudado de tamanho).", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Message(row.err), row.text) << row.name;
    EXPECT_EQ(ErrorCode(row.err), row.code) << row.name;
  }
  EXPECT_EQ(Message(std::nullopt), "");
  EXPECT_EQ(ErrorCode(std::nullopt), "");
  EXPECT_EQ(LoginMessage(typer::ErrNoClick),
            "Nenhum clique no client a tempo. Clique em Ajustar campos e tente de novo.");
  EXPECT_EQ(HuntMessage(app::ErrLocked), "");
}

}  // namespace
}  // namespace vantor::shell
