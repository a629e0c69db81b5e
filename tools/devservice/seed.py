"""The demo world of the stand-in: users with vault passwords, accounts with
sealed credentials, a team and grants. Printed as JSON (with the passwords)
for the tests and the demo."""

import json
import os
import secrets
import sys
from pathlib import Path

import vaultcrypto as vc
from service import connect, new_id


def seed(args):
    state = Path(args.state)
    state.mkdir(parents=True, exist_ok=True)
    db = connect(state)
    if db.execute("SELECT COUNT(*) FROM users").fetchone()[0]:
        sys.exit("seed: the state folder already holds a world")
    out = {"users": {}, "accounts": {}}

    def user(key, email, name):
        uid = new_id("u_")
        password = secrets.token_urlsafe(12)
        private = vc.new_rsa_key()
        keys = vc.make_keys(password, private)
        db.execute("INSERT INTO users VALUES (?, ?, ?, ?, ?)",
                   (uid, email, name, keys["public_key"], json.dumps(keys)))
        out["users"][key] = {"id": uid, "email": email, "name": name, "vault_password": password}
        return uid, private

    owner, _ = user("owner", "ana@vantor.test", "Ana Souza")
    reader, _ = user("reader", "bruno@vantor.test", "Bruno Lima")
    third, _ = user("teammate", "carla@vantor.test", "Carla Dias")
    # Someone who has not created a vault password on the site yet.
    newcomer = new_id("u_")
    db.execute("INSERT INTO users VALUES (?, ?, ?, NULL, NULL)",
               (newcomer, "diego@vantor.test", "Diego Reis"))
    out["users"]["newcomer"] = {"id": newcomer, "email": "diego@vantor.test", "name": "Diego Reis",
                                "vault_password": None}

    def account(key, label, server, chars, secret=False, legacy=False, approval=False):
        aid = new_id("a_")
        account_key = os.urandom(32)
        email = f"{key}@example.com"
        password = secrets.token_urlsafe(10)
        sealed = vc.seal_credentials(account_key, email, password, f"Conta {label}")
        totp_secret = os.urandom(20) if secret else None
        position = len(out["accounts"])
        db.execute("INSERT INTO accounts (id, owner_id, label, server, characters_json, totp_secret, "
                   "email_ct, password_ct, notes_ct, legacy_login, approval_required, position) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   (aid, owner, label, server, json.dumps(chars), totp_secret, sealed["email_ct"],
                    sealed["password_ct"], sealed["notes_ct"], int(legacy), int(approval), position))
        public = db.execute("SELECT public_key FROM users WHERE id = ?", (owner,)).fetchone()[0]
        db.execute("INSERT INTO account_keys VALUES (?, ?, ?)", (aid, owner, vc.wrap_for(account_key, public)))
        out["accounts"][key] = {"id": aid, "label": label, "server": server, "email": email,
                                "password": password, "has_secret": secret,
                                "characters": [ch["name"] for ch in chars]}
        return aid, account_key

    def c(name, level, vocation):
        return {"name": name, "level": level, "vocation": vocation}

    # The official client reports no server or "Global"; named Tibia worlds
    # (Antica...) are not a login target of their own.
    main, _ = account("main", "Principal", "Global",
                      [c("Sir Hal", 412, "Elite Knight"), c("alice", 87, "Royal Paladin"),
                       c("Bob Druid", 230, "Elder Druid"), c("Knight Bob", 150, "Knight")],
                      secret=True)
    rubinot, rubinot_key = account("rubinot", "Rubini", "RubinOT",
                                   [c("Kara Mage", 615, "Master Sorcerer"), c("Tonho", 150, "Exalted Monk")])
    account("deusot", "Deus", "DeusOT", [c("Zed Paladin", 320, "Royal Paladin")], approval=True)
    account("other", "Outro servidor", "Taleon", [c("Nobody", 8, "None")])
    account("legacy", "Antiga", "Global", [c("Velho", 50, "Knight")], legacy=True)

    team = new_id("t_")
    db.execute("INSERT INTO teams VALUES (?, ?, ?)", (team, "Time de Caça", owner))
    db.executemany("INSERT INTO team_members VALUES (?, ?)", [(team, reader), (team, third)])
    # The reader may log into the RubinOT account, but its key is still pending.
    db.execute("INSERT INTO grants VALUES (?, ?, ?, NULL, ?)", (new_id("g_"), rubinot, reader, "login"))
    # The team may see the main account's one-time codes.
    db.execute("INSERT INTO grants VALUES (?, ?, NULL, ?, ?)", (new_id("g_"), main, team, "code"))
    out["teams"] = {"hunt": {"id": team, "name": "Time de Caça"}}
    print(json.dumps(out, ensure_ascii=False, indent=2))
